#pragma once
// Counts over a minute of the service's clock that keep one client from
// guessing passwords or sending codes without end, without letting anyone
// lock a member out: wrong passwords per account and client address
// together, per client address, and per account (that last one only slows
// the guessers, never refuses), and SMS codes per client address.
#include <ctime>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace service {

class Throttle {
 public:
  struct Limits {
    int perAccountClient;  // wrong passwords for one account from one address
    int perClient;         // wrong passwords from one address, any account
  };

  // A password check taken by `client` on `account`: while it lasts it
  // counts for both (once they have a wrong password to their name);
  // finish(false) keeps it counted for the minute as a wrong password.
  class Check {
   public:
    Check(Throttle& throttle, std::string client, std::string account, std::time_t now)
        : throttle_(throttle), client_(std::move(client)), account_(std::move(account)), now_(now) {}
    ~Check() { finish(true); }
    Check(const Check&) = delete;
    Check& operator=(const Check&) = delete;
    // The account's wrong passwords in the last minute, this one included.
    int finish(bool right);

   private:
    Throttle& throttle_;
    std::string client_, account_;
    std::time_t now_;
    bool finished_ = false;
  };

  // False when the client has had `limits.perClient` wrong passwords in the
  // last minute, or `limits.perAccountClient` for this account (counting
  // checks under way once it has had one); else the check is counted until
  // `check` finishes. The account's count alone never refuses.
  bool beginCheck(const std::string& client, const std::string& account, std::time_t now, Limits limits);
  // Forgets the account's wrong passwords, from every address (its password
  // was reset).
  void clearAccount(const std::string& account);
  // Takes one of the client's SMS codes for this minute; false when its
  // share is used up. giveBack returns one not sent after all.
  bool takeCode(const std::string& client, std::time_t now, int perClient);
  void giveBack(const std::string& client);

 private:
  struct Count {
    std::deque<std::time_t> times;  // within the last minute
    int underWay = 0;
    // Wrong ones and, once there is one, those under way.
    int load() const { return times.empty() ? 0 : static_cast<int>(times.size()) + underWay; }
  };
  using Counts = std::unordered_map<std::string, Count>;
  static Count& current(Counts& counts, const std::string& key, std::time_t now);
  static void forget(Counts& counts, const std::string& key);
  static std::string pair(const std::string& client, const std::string& account) { return account + " " + client; }

  std::mutex mutex_;
  Counts clients_, pairs_, accounts_, codes_;
};

}  // namespace service
