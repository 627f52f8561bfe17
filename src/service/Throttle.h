#pragma once
// Counts on the service's clock that keep clients from guessing passwords
// or sending codes without end, without letting anyone lock a member out.
// Wrong passwords make the next checks of their account wait: past a few
// from one address, that address's checks of the account; past a bound from
// all addresses, every check of it; the wait doubles with each wrong one,
// up to a longest wait. A check is never refused for the count alone, so
// the owner is held back by at most the longest wait, and an account nobody
// guessed at is never held back. A check under way counts as wrong until it
// is done, so guesses sent at once wait their turn like guesses one after
// another. SMS codes are counted per client address and minute.
#include <ctime>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace service {

class Throttle {
 public:
  struct Limits {
    int perAccountClient;     // wrong ones for an account from one address before its checks there wait
    int perAccount;           // wrong ones for an account from all addresses before all its checks wait
    std::time_t longestWait;  // seconds a check waits at most
    std::time_t memory;       // seconds without a wrong one after which they are forgotten
    size_t mostWaiting;       // checks waiting at once, over all accounts
  };
  enum class Gate {
    open,     // the check is under way: finish() it
    wait,     // ask again at `until`; the place among the waiting is kept
    refused,  // another check of the account from this address waits, or too many do
  };

  // Asks to begin a check of `account` by `client` at `now`. A `wait` keeps a
  // place among the waiting (`waiting` true: ask again with it) until the
  // check begins or leave() is called.
  Gate begin(const std::string& client, const std::string& account, std::time_t now, const Limits& limits,
             std::time_t& until, bool& waiting);
  // When the next check of `account` by `client` may begin, as things stand.
  std::time_t dueAt(const std::string& client, const std::string& account);
  // A check that waited gives up its place without beginning.
  void leave(const std::string& client, const std::string& account);
  // The check begun is done: a right password forgets the address's wrong
  // ones for the account; a wrong one counts.
  void finish(const std::string& client, const std::string& account, std::time_t now, bool right, const Limits& limits);
  // Checks waiting for their time.
  size_t waiting();
  // Forgets the account's wrong passwords, from every address (its password
  // was reset).
  void clearAccount(const std::string& account);
  // Takes one of the client's SMS codes for this minute; false when its
  // share is used up. giveBack returns one not sent after all.
  bool takeCode(const std::string& client, std::time_t now, int perClient);
  void giveBack(const std::string& client);

 private:
  struct Count {
    int wrong = 0;         // since the last quiet spell
    int underWay = 0;      // checks begun, not done
    std::time_t last = 0;  // the last wrong one
    std::time_t next = 0;  // no check begins before
    bool waiting = false;  // a check waits (pairs only)
  };
  struct Codes {
    std::deque<std::time_t> times;  // within the last minute
  };
  using Counts = std::unordered_map<std::string, Count>;
  Count& current(Counts& counts, const std::string& key, std::time_t now, const Limits& limits);
  static std::string pair(const std::string& client, const std::string& account) { return account + " " + client; }

  std::mutex mutex_;
  Counts pairs_, accounts_;
  size_t waiting_ = 0;
  std::unordered_map<std::string, Codes> codes_;
};

}  // namespace service
