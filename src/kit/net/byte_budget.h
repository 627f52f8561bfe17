#pragma once
// Bytes that parties outside the program can make it hold (the bodies of
// their replies, kept until they are decoded), shared by every transfer
// and holder that takes from it, whatever thread they are on. A share is
// taken before the bytes are and given back when they are freed, so what
// is held never passes the limit: a share that does not fit waits or is
// refused. A budget may lie within another (the part of it some holders
// may take): what it holds is held in the other too.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "kit/runtime/executor.h"

namespace kit {

class ByteBudget {
 public:
  explicit ByteBudget(size_t limit, std::shared_ptr<ByteBudget> within = nullptr)
      : limit_(limit), within_(std::move(within)) {}
  ByteBudget(const ByteBudget&) = delete;
  ByteBudget& operator=(const ByteBudget&) = delete;

  size_t limit() const { return limit_; }
  size_t held() const;
  // The most held at once since the budget was made.
  size_t peak() const;
  // Takes `bytes` when they fit here and in the budgets this lies within,
  // out to `upTo` (not taken there: it holds them already); false and
  // nothing taken when not.
  bool tryTake(size_t bytes, const ByteBudget* upTo = nullptr);
  // Gives `bytes` back here and out to `upTo` (kept there); the wakers of
  // every budget out to the outermost run.
  void give(size_t bytes, const ByteBudget* upTo = nullptr);
  // Takes refused since the budget was made: each a holder that waits or
  // fails for want of room.
  uint64_t refusals() const;
  // The budget this lies within, if any; bytes given back here are given
  // back there too, so its wakers run for them.
  const std::shared_ptr<ByteBudget>& within() const { return within_; }
  // `wake` runs (on the thread that gives bytes back, under the budget's
  // lock: it must only signal) each time bytes come back, until removed.
  uint64_t addWaker(std::function<void()> wake);
  void removeWaker(uint64_t waker);

 private:
  const size_t limit_;
  const std::shared_ptr<ByteBudget> within_;
  mutable std::mutex mutex_;
  size_t held_ = 0, peak_ = 0;
  uint64_t refusals_ = 0;
  uint64_t nextWaker_ = 1;
  std::map<uint64_t, std::function<void()>> wakers_;
};

// A share of a budget that grows as its bytes come and is given back whole
// when it ends.
class BudgetShare {
 public:
  explicit BudgetShare(std::shared_ptr<ByteBudget> budget) : budget_(std::move(budget)) {}
  ~BudgetShare();
  BudgetShare(const BudgetShare&) = delete;
  BudgetShare& operator=(const BudgetShare&) = delete;
  // Grows the share to at least `bytes`; false, and the share as it was,
  // when they do not fit.
  bool growTo(size_t bytes);
  // Holds `bytes` in `budget` instead, taken there before they are given
  // back here (what the two lie within holds only the difference); false,
  // and the share as it was, when they do not fit there.
  bool moveTo(std::shared_ptr<ByteBudget> budget, size_t bytes);
  size_t bytes() const { return bytes_; }
  ByteBudget& budget() const { return *budget_; }

 private:
  std::shared_ptr<ByteBudget> budget_;
  size_t bytes_ = 0;
};

// Runs `then` on `queue` with a share of `bytes` of `budget` once they fit
// (on a later turn of the queue, the caller's own): for a body asked for
// again with its room taken first. Never when they could never fit, or
// once the budget is gone.
void takeWhenRoom(const std::shared_ptr<ByteBudget>& budget, size_t bytes, Executor* queue,
                  std::function<void(std::shared_ptr<BudgetShare>)> then);

}  // namespace kit
