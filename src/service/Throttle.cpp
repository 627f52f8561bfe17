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

bool Throttle::beginCheck(const std::string& client, const std::string& account, std::time_t now, int perClient,
                          int perAccount) {
  std::lock_guard lock(mutex_);
  Count& byClient = current(clients_, client, now);
  Count& byAccount = current(accounts_, account, now);
  if (static_cast<int>(byClient.times.size()) + byClient.underWay >= perClient ||
      static_cast<int>(byAccount.times.size()) + byAccount.underWay >= perAccount) {
    forget(clients_, client);
    forget(accounts_, account);
    return false;
  }
  ++byClient.underWay;
  ++byAccount.underWay;
  return true;
}

void Throttle::Check::finish(bool right) {
  if (finished_) return;
  finished_ = true;
  std::lock_guard lock(throttle_.mutex_);
  for (auto [counts, key] : {std::pair{&throttle_.clients_, &client_}, std::pair{&throttle_.accounts_, &account_}}) {
    Count& c = (*counts)[*key];
    --c.underWay;
    if (!right) c.times.push_back(now_);
    forget(*counts, *key);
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
