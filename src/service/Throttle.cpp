#include "service/Throttle.h"

#include <algorithm>

namespace service {

namespace {
constexpr std::time_t kCodeWindow = 60;
// Keys kept at most; past it the quiet ones are dropped, so addresses and
// accounts seen once do not pile up.
constexpr size_t kMostKeys = 16384;

// The wait after `past` wrong ones beyond the free ones: a second, doubling.
std::time_t waitAfter(int past, std::time_t longest) {
  if (past <= 0) return 0;
  return past > 30 ? longest : std::min<std::time_t>(longest, std::time_t{1} << (past - 1));
}

bool quiet(const Throttle::Limits& limits, std::time_t now, std::time_t last) { return now - last >= limits.memory; }
}  // namespace

Throttle::Count& Throttle::current(Counts& counts, const std::string& key, std::time_t now, const Limits& limits) {
  if (counts.size() >= kMostKeys)
    for (auto it = counts.begin(); it != counts.end();) {
      const Count& c = it->second;
      it = c.underWay == 0 && !c.waiting && (quiet(limits, now, c.last) || c.next <= now) ? counts.erase(it)
                                                                                          : std::next(it);
    }
  Count& c = counts[key];
  if (c.underWay == 0 && !c.waiting && quiet(limits, now, c.last)) c = Count{};
  return c;
}

Throttle::Gate Throttle::begin(const std::string& client, const std::string& account, std::time_t now,
                               const Limits& limits, std::time_t& until, bool& waiting) {
  std::lock_guard lock(mutex_);
  Count& byPair = current(pairs_, pair(client, account), now, limits);
  Count& byAccount = current(accounts_, account, now, limits);
  until = std::max(byPair.next, byAccount.next);
  if (until > now) {
    if (waiting) return Gate::wait;
    // One check of an account waits per address: the rest are told to retry.
    if (byPair.waiting || waiting_ >= limits.mostWaiting) return Gate::refused;
    byPair.waiting = waiting = true;
    ++waiting_;
    return Gate::wait;
  }
  if (waiting) {
    byPair.waiting = waiting = false;
    --waiting_;
  }
  // Counted as wrong until it is done: the next check waits as if it were.
  for (auto [c, free] : {std::pair{&byPair, limits.perAccountClient}, std::pair{&byAccount, limits.perAccount}}) {
    ++c->underWay;
    c->next = std::max(c->next, now + waitAfter(c->wrong + c->underWay - free, limits.longestWait));
  }
  return Gate::open;
}

std::time_t Throttle::dueAt(const std::string& client, const std::string& account) {
  std::lock_guard lock(mutex_);
  const auto byPair = pairs_.find(pair(client, account));
  const auto byAccount = accounts_.find(account);
  return std::max(byPair == pairs_.end() ? 0 : byPair->second.next,
                  byAccount == accounts_.end() ? 0 : byAccount->second.next);
}

void Throttle::leave(const std::string& client, const std::string& account) {
  std::lock_guard lock(mutex_);
  auto it = pairs_.find(pair(client, account));
  if (it == pairs_.end() || !it->second.waiting) return;
  it->second.waiting = false;
  --waiting_;
}

void Throttle::finish(const std::string& client, const std::string& account, std::time_t now, bool right,
                      const Limits& limits) {
  std::lock_guard lock(mutex_);
  Count& byPair = pairs_[pair(client, account)];
  Count& byAccount = accounts_[account];
  for (auto [c, free] : {std::pair{&byPair, limits.perAccountClient}, std::pair{&byAccount, limits.perAccount}}) {
    c->underWay = std::max(0, c->underWay - 1);
    if (right) continue;
    ++c->wrong;
    c->last = now;
    c->next = std::max(c->next, now + waitAfter(c->wrong + c->underWay - free, limits.longestWait));
  }
  // The password was right from here: this address no longer waits for its
  // own wrong ones (the account's count still holds for everyone).
  if (right) {
    byPair.wrong = 0;
    byPair.next = 0;
  }
}

size_t Throttle::waiting() {
  std::lock_guard lock(mutex_);
  return waiting_;
}

void Throttle::clearAccount(const std::string& account) {
  std::lock_guard lock(mutex_);
  const auto clear = [](Count& c) {
    c.wrong = 0;
    c.next = 0;
  };
  if (auto it = accounts_.find(account); it != accounts_.end()) clear(it->second);
  const std::string prefix = account + " ";
  for (auto& [key, c] : pairs_)
    if (key.compare(0, prefix.size(), prefix) == 0) clear(c);
}

bool Throttle::takeCode(const std::string& client, std::time_t now, int perClient) {
  std::lock_guard lock(mutex_);
  if (codes_.size() >= kMostKeys)
    for (auto it = codes_.begin(); it != codes_.end();)
      it = it->second.times.empty() || it->second.times.back() <= now - kCodeWindow ? codes_.erase(it) : std::next(it);
  auto& times = codes_[client].times;
  while (!times.empty() && times.front() <= now - kCodeWindow) times.pop_front();
  if (static_cast<int>(times.size()) >= perClient) return false;
  times.push_back(now);
  return true;
}

void Throttle::giveBack(const std::string& client) {
  std::lock_guard lock(mutex_);
  auto it = codes_.find(client);
  if (it == codes_.end() || it->second.times.empty()) return;
  it->second.times.pop_back();
  if (it->second.times.empty()) codes_.erase(it);
}

}  // namespace service
