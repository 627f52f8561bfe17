#pragma once
// Counts over a minute of the service's clock that keep one client, or a
// guess at one account, from taking what every member shares: password
// checks per account and per client address (those under way count, so a
// burst sent at once is cut as well as one sent in turn), and SMS codes
// per client address.
#include <ctime>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace service {

class Throttle {
 public:
  // A password check taken by `client` on `account`: while it lasts it
  // counts for both; finish(false) keeps it counted for the minute as a
  // wrong password.
  class Check {
   public:
    Check(Throttle& throttle, std::string client, std::string account, std::time_t now)
        : throttle_(throttle), client_(std::move(client)), account_(std::move(account)), now_(now) {}
    ~Check() { finish(true); }
    Check(const Check&) = delete;
    Check& operator=(const Check&) = delete;
    void finish(bool right);

   private:
    Throttle& throttle_;
    std::string client_, account_;
    std::time_t now_;
    bool finished_ = false;
  };

  // False when the client or the account has had `perClient` or `perAccount`
  // wrong passwords (or checks under way) in the last minute; else the
  // check is counted until `check` finishes.
  bool beginCheck(const std::string& client, const std::string& account, std::time_t now, int perClient,
                  int perAccount);
  // Takes one of the client's SMS codes for this minute; false when its
  // share is used up. giveBack returns one not sent after all.
  bool takeCode(const std::string& client, std::time_t now, int perClient);
  void giveBack(const std::string& client);

 private:
  struct Count {
    std::deque<std::time_t> times;  // within the last minute
    int underWay = 0;
  };
  using Counts = std::unordered_map<std::string, Count>;
  static Count& current(Counts& counts, const std::string& key, std::time_t now);
  static void forget(Counts& counts, const std::string& key);

  std::mutex mutex_;
  Counts clients_, accounts_, codes_;
};

}  // namespace service
