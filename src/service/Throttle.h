#pragma once
// Counts on the service's clock that keep clients from guessing passwords
// or sending codes without end, without letting anyone lock a member out.
// Wrong passwords make the next checks of their account wait: past a few
// from one address, that address's checks of the account; past a bound from
// all addresses, every check of it; the wait doubles with each wrong one,
// up to a longest wait. A check from a device its owner signed in on before
// (a valid device cookie for the account) is not held back by any of it:
// it has its own small count, and only past that count does it wait like
// any other. A check under way counts as wrong until it is done, so guesses
// sent at once wait their turn like guesses one after another. Waiting
// checks of an account begin in their order of arrival, and a check arriving
// never begins ahead of one whose wait has ended. SMS codes are counted per
// client address and minute.
#include <cstdint>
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
    int perDevice;            // wrong ones from a device signed in on before, before it waits like others
    std::time_t longestWait;  // seconds one wrong password, or one check begun, makes the next wait at most
    std::time_t memory;       // seconds without a wrong one after which they are forgotten
    size_t mostWaiting;       // checks waiting at once, over all accounts
  };
  enum class Gate {
    open,     // the check is under way: finish() it
    wait,     // ask again once due(); the place among the waiting is kept
    refused,  // another check of the account from this address waits, or too many do
  };
  // A check's place among the waiting, and how it began.
  struct Place {
    uint64_t ticket = 0;  // 0 while it holds none
    bool asDevice = false;
    // The count the begun check is under way in (the device's, or the
    // address's for the account), made as it began: finishing it need not.
    std::string key;
  };

  // Asks to begin a check of `account` by `client` at `now`; `device` is the
  // id of the device cookie it carries for the account (empty: none). A
  // `wait` keeps a place among the waiting in `place`: ask again with it
  // once due(), until the check begins or leave() is called.
  Gate begin(const std::string& client, const std::string& account, const std::string& device, std::time_t now,
             const Limits& limits, Place& place);
  // Whether the waiting check holding `place` may begin at `now`: its wait
  // has ended and no check of the account that came before it may begin.
  bool due(const std::string& account, const Place& place, std::time_t now);
  // A check that waited gives up its place without beginning.
  void leave(const std::string& account, Place& place);
  // The check begun is done: a right password forgets the address's (or
  // the device's) wrong ones for the account; a wrong one counts.
  void finish(const std::string& account, const std::string& device, std::time_t now, bool right, const Limits& limits,
              const Place& place);
  // Checks waiting for their time.
  size_t waiting();
  // Forgets the account's wrong passwords, from every address, and its
  // devices' counts (its password was reset, which ends their cookies).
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
  struct Waiter {
    uint64_t ticket;
    std::string client;
  };
  struct Codes {
    std::deque<std::time_t> times;  // within the last minute
  };
  using Counts = std::unordered_map<std::string, Count>;
  Count& current(Counts& counts, const std::string& key, std::time_t now, const Limits& limits);
  static std::string pair(const std::string& client, const std::string& account) { return account + " " + client; }
  std::time_t dueAt(const std::string& client, const std::string& account) const;
  // Whether a waiter of `account` ahead of `ticket` (every one, for 0) may begin.
  bool aheadMayBegin(const std::string& account, uint64_t ticket, std::time_t now) const;
  void dequeue(const std::string& account, uint64_t ticket);

  std::mutex mutex_;
  Counts pairs_, accounts_, devices_;
  // The checks waiting, by account, in their order of arrival.
  std::unordered_map<std::string, std::deque<Waiter>> queues_;
  size_t waiting_ = 0;
  uint64_t tickets_ = 0;
  std::unordered_map<std::string, Codes> codes_;
};

}  // namespace service
