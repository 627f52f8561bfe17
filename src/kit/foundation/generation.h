#pragma once
// Stale replies: what a request was asked for is current as long as the
// generations it captured have not moved on. A logout, a sign-in, a refresh or
// a filter change advances a generation; a request takes a ticket when it
// starts, and its completion applies its result only while the ticket is
// current. Tickets join (`a & b`), so a list's request answers both for the
// list and for the signed-in member. Used on the main thread.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "kit/foundation/error.h"

namespace kit {

// What a model passes to its caller in place of a stale reply's result, so
// the caller can end its waiting (a spinner, a footer) and show nothing.
inline constexpr const char* kStaleReplyErrorDomain = "kit.StaleReply";
inline Error staleReplyError() { return Error::make(kStaleReplyErrorDomain, 1, "stale reply"); }
inline bool isStaleReply(const OptError& error) { return error && error->domain == kStaleReplyErrorDomain; }

class Generation {
 public:
  class Ticket {
   public:
    // A ticket of no generation is always current.
    Ticket() = default;
    // False once any captured generation advanced or was destroyed.
    bool isCurrent() const {
      for (const auto& [counter, value] : captured_) {
        auto alive = counter.lock();
        if (!alive || *alive != value) return false;
      }
      return true;
    }
    explicit operator bool() const { return isCurrent(); }
    // Current only while both are.
    Ticket operator&(const Ticket& other) const {
      Ticket joined = *this;
      joined.captured_.insert(joined.captured_.end(), other.captured_.begin(), other.captured_.end());
      return joined;
    }

   private:
    friend class Generation;
    std::vector<std::pair<std::weak_ptr<const uint64_t>, uint64_t>> captured_;
  };

  Generation() = default;
  Generation(const Generation&) = delete;
  Generation& operator=(const Generation&) = delete;

  uint64_t value() const { return *counter_; }
  // Makes every ticket taken so far stale.
  void advance() { ++*counter_; }
  Ticket ticket() const {
    Ticket t;
    t.captured_.emplace_back(counter_, *counter_);
    return t;
  }

 private:
  std::shared_ptr<uint64_t> counter_ = std::make_shared<uint64_t>(0);
};

}  // namespace kit
