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

Throttle::Gate Throttle::begin(const std::string& client, const std::string& account, const std::string& device,
                               std::time_t now, const Limits& limits, Place& place) {
  std::lock_guard lock(mutex_);
  // A device its owner signed in on, within its own few wrong ones, is held
  // back by nothing another client did.
  if (!device.empty()) {
    std::string key = pair(device, account);
    Count& byDevice = current(devices_, key, now, limits);
    if (byDevice.wrong + byDevice.underWay < limits.perDevice) {
      dequeue(account, place.ticket);
      ++byDevice.underWay;
      place = {0, true, std::move(key)};
      return Gate::open;
    }
  }
  std::string key = pair(client, account);
  Count& byPair = current(pairs_, key, now, limits);
  Count& byAccount = current(accounts_, account, now, limits);
  // Its wait has ended, and none that came before may begin: its turn.
  if (std::max(byPair.next, byAccount.next) <= now && !aheadMayBegin(account, place.ticket, now)) {
    dequeue(account, place.ticket);
    // Counted as wrong until it is done: the next check waits as if it were.
    for (auto [c, free] : {std::pair{&byPair, limits.perAccountClient}, std::pair{&byAccount, limits.perAccount}}) {
      ++c->underWay;
      c->next = std::max(c->next, now + waitAfter(c->wrong + c->underWay - free, limits.longestWait));
    }
    place = {0, false, std::move(key)};
    return Gate::open;
  }
  if (place.ticket) return Gate::wait;
  // One check of an account waits per address: the rest are told to retry.
  if (byPair.waiting || waiting_ >= limits.mostWaiting) return Gate::refused;
  byPair.waiting = true;
  ++waiting_;
  place.ticket = ++tickets_;
  queues_[account].push_back(Waiter{place.ticket, client});
  return Gate::wait;
}

std::time_t Throttle::dueAt(const std::string& client, const std::string& account) const {
  const auto byPair = pairs_.find(pair(client, account));
  const auto byAccount = accounts_.find(account);
  return std::max(byPair == pairs_.end() ? 0 : byPair->second.next,
                  byAccount == accounts_.end() ? 0 : byAccount->second.next);
}

bool Throttle::aheadMayBegin(const std::string& account, uint64_t ticket, std::time_t now) const {
  const auto queue = queues_.find(account);
  if (queue == queues_.end()) return false;
  for (const Waiter& w : queue->second) {
    if (w.ticket == ticket) return false;
    if (dueAt(w.client, account) <= now) return true;
  }
  return false;
}

void Throttle::dequeue(const std::string& account, uint64_t ticket) {
  if (!ticket) return;
  const auto queue = queues_.find(account);
  if (queue == queues_.end()) return;
  auto& waiters = queue->second;
  const auto at = std::find_if(waiters.begin(), waiters.end(), [&](const Waiter& w) { return w.ticket == ticket; });
  if (at == waiters.end()) return;
  if (auto p = pairs_.find(pair(at->client, account)); p != pairs_.end()) p->second.waiting = false;
  waiters.erase(at);
  --waiting_;
  if (waiters.empty()) queues_.erase(queue);
}

bool Throttle::due(const std::string& account, const Place& place, std::time_t now) {
  std::lock_guard lock(mutex_);
  const auto queue = queues_.find(account);
  if (queue == queues_.end()) return true;
  const auto& waiters = queue->second;
  const auto at =
      std::find_if(waiters.begin(), waiters.end(), [&](const Waiter& w) { return w.ticket == place.ticket; });
  return at == waiters.end() || (dueAt(at->client, account) <= now && !aheadMayBegin(account, place.ticket, now));
}

void Throttle::leave(const std::string& account, Place& place) {
  std::lock_guard lock(mutex_);
  dequeue(account, place.ticket);
  place.ticket = 0;
}

void Throttle::finish(const std::string& account, const std::string& device, std::time_t now, bool right,
                      const Limits& limits, const Place& place) {
  std::lock_guard lock(mutex_);
  // The check is no longer under way before anything that may allocate: it
  // may finish where memory has run out.
  const auto lower = [](Counts& counts, const std::string& key) {
    if (auto it = counts.find(key); it != counts.end()) it->second.underWay = std::max(0, it->second.underWay - 1);
  };
  lower(place.asDevice ? devices_ : pairs_, place.key);
  if (!place.asDevice) lower(accounts_, account);
  if (place.asDevice) {
    Count& byDevice = devices_[place.key];
    if (right) {
      byDevice.wrong = 0;
    } else {
      ++byDevice.wrong;
      byDevice.last = now;
    }
    return;
  }
  Count& byPair = pairs_[place.key];
  Count& byAccount = accounts_[account];
  for (auto [c, free] : {std::pair{&byPair, limits.perAccountClient}, std::pair{&byAccount, limits.perAccount}}) {
    if (right) continue;
    ++c->wrong;
    c->last = now;
    c->next = std::max(c->next, now + waitAfter(c->wrong + c->underWay - free, limits.longestWait));
  }
  // The password was right from here: this address, and the device it
  // came from, no longer wait for their own wrong ones (the account's count
  // still holds for everyone).
  if (right) {
    byPair.wrong = 0;
    byPair.next = 0;
    if (!device.empty()) devices_.erase(pair(device, account));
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
  // The devices' cookies ended with the password: their counts go with them
  // (one in use keeps its count until it is done).
  for (auto it = devices_.begin(); it != devices_.end();)
    it = it->first.compare(0, prefix.size(), prefix) == 0 && it->second.underWay == 0 ? devices_.erase(it)
                                                                                      : std::next(it);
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
