#include "service/Throttle.h"

namespace service {

namespace {
constexpr std::time_t kWindow = 60;
// Keys kept at most; past it the stale ones are dropped, so addresses and
// accounts seen once do not pile up.
constexpr size_t kMostKeys = 4096;
}  // namespace

Throttle::Count& Throttle::current(Counts& counts, const std::string& key, std::time_t now) {
  if (counts.size() >= kMostKeys)
    for (auto it = counts.begin(); it != counts.end();) {
      auto& c = it->second;
      while (!c.times.empty() && c.times.front() <= now - kWindow) c.times.pop_front();
      it = c.times.empty() && c.underWay == 0 ? counts.erase(it) : std::next(it);
    }
  Count& c = counts[key];
  while (!c.times.empty() && c.times.front() <= now - kWindow) c.times.pop_front();
  return c;
}

void Throttle::forget(Counts& counts, const std::string& key) {
  auto it = counts.find(key);
  if (it != counts.end() && it->second.times.empty() && it->second.underWay == 0) counts.erase(it);
}

bool Throttle::beginCheck(const std::string& client, const std::string& account, std::time_t now, Limits limits) {
  std::lock_guard lock(mutex_);
  const std::string both = pair(client, account);
  Count& byClient = current(clients_, client, now);
  Count& byPair = current(pairs_, both, now);
  if (byClient.load() >= limits.perClient || byPair.load() >= limits.perAccountClient) {
    forget(clients_, client);
    forget(pairs_, both);
    return false;
  }
  ++byClient.underWay;
  ++byPair.underWay;
  return true;
}

int Throttle::Check::finish(bool right) {
  if (finished_) return 0;
  finished_ = true;
  std::lock_guard lock(throttle_.mutex_);
  const std::string both = pair(client_, account_);
  const std::pair<Counts*, const std::string*> counted[] = {{&throttle_.clients_, &client_},
                                                            {&throttle_.pairs_, &both}};
  for (auto [counts, key] : counted) {
    Count& c = (*counts)[*key];
    --c.underWay;
    if (!right) c.times.push_back(now_);
    forget(*counts, *key);
  }
  Count& byAccount = current(throttle_.accounts_, account_, now_);
  if (!right) byAccount.times.push_back(now_);
  const int wrong = static_cast<int>(byAccount.times.size());
  forget(throttle_.accounts_, account_);
  return wrong;
}

void Throttle::clearAccount(const std::string& account) {
  std::lock_guard lock(mutex_);
  accounts_.erase(account);
  const std::string prefix = account + " ";
  for (auto it = pairs_.begin(); it != pairs_.end();) {
    if (it->first.compare(0, prefix.size(), prefix) == 0) {
      // Checks under way still end here.
      it->second.times.clear();
      if (it->second.underWay == 0) {
        it = pairs_.erase(it);
        continue;
      }
    }
    ++it;
  }
}

bool Throttle::takeCode(const std::string& client, std::time_t now, int perClient) {
  std::lock_guard lock(mutex_);
  Count& c = current(codes_, client, now);
  if (static_cast<int>(c.times.size()) >= perClient) return false;
  c.times.push_back(now);
  return true;
}

void Throttle::giveBack(const std::string& client) {
  std::lock_guard lock(mutex_);
  auto it = codes_.find(client);
  if (it == codes_.end() || it->second.times.empty()) return;
  it->second.times.pop_back();
  forget(codes_, client);
}

}  // namespace service
