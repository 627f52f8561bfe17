#include "kit/net/byte_budget.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace kit {

size_t ByteBudget::held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

size_t ByteBudget::peak() const {
  std::lock_guard lock(mutex_);
  return peak_;
}

uint64_t ByteBudget::refusals() const {
  std::lock_guard lock(mutex_);
  return refusals_;
}

bool ByteBudget::tryTake(size_t bytes, const ByteBudget* upTo) {
  if (this == upTo) return true;
  // Locks go from the inner budget outwards, never back.
  std::lock_guard lock(mutex_);
  if (bytes > limit_ - held_ || (within_ && !within_->tryTake(bytes, upTo))) {
    ++refusals_;
    return false;
  }
  held_ += bytes;
  peak_ = std::max(peak_, held_);
  return true;
}

void ByteBudget::give(size_t bytes, const ByteBudget* upTo) {
  if (this == upTo) bytes = 0;  // held on from here out: only the wakers run
  {
    std::lock_guard lock(mutex_);
    bytes = std::min(bytes, held_);
    held_ -= bytes;
    for (auto& [id, wake] : wakers_) wake();
  }
  if (within_) within_->give(bytes, upTo);
}

uint64_t ByteBudget::addWaker(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  const uint64_t id = nextWaker_++;
  wakers_.emplace(id, std::move(wake));
  return id;
}

void ByteBudget::removeWaker(uint64_t waker) {
  std::lock_guard lock(mutex_);
  wakers_.erase(waker);
}

BudgetShare::~BudgetShare() {
  if (bytes_ > 0) budget_->give(bytes_);
}

bool BudgetShare::growTo(size_t bytes) {
  if (bytes <= bytes_) return true;
  if (!budget_->tryTake(bytes - bytes_)) return false;
  bytes_ = bytes;
  return true;
}

bool BudgetShare::moveTo(std::shared_ptr<ByteBudget> budget, size_t bytes) {
  // The innermost budget both lie within: it and those out from it hold
  // only the difference.
  ByteBudget* common = nullptr;
  for (ByteBudget* to = budget.get(); to && !common; to = to->within().get())
    for (ByteBudget* from = budget_.get(); from; from = from->within().get())
      if (from == to) {
        common = to;
        break;
      }
  if (!budget->tryTake(bytes, common)) return false;
  if (common && bytes > bytes_ && !common->tryTake(bytes - bytes_)) {
    budget->give(bytes, common);
    return false;
  }
  budget_->give(bytes_, common);
  if (common && bytes < bytes_) common->give(bytes_ - bytes);
  budget_ = std::move(budget);
  bytes_ = bytes;
  return true;
}

namespace {

struct RoomWait {
  // Weak: the budget holds the waker, which holds the wait.
  std::weak_ptr<ByteBudget> budget, outermost;
  size_t bytes = 0;
  Executor* queue = nullptr;
  std::function<void(std::shared_ptr<BudgetShare>)> then;
  uint64_t waker = 0;
  std::atomic<bool> posted{false};
};

// On the queue: takes the room, or waits for bytes to come back again.
void tryRoom(const std::shared_ptr<RoomWait>& wait) {
  wait->posted = false;
  auto budget = wait->budget.lock();
  if (!budget || !wait->then) return;
  auto share = std::make_shared<BudgetShare>(budget);
  if (!share->growTo(wait->bytes)) return;
  if (auto outermost = wait->outermost.lock()) outermost->removeWaker(wait->waker);
  auto then = std::move(wait->then);
  wait->then = nullptr;
  then(std::move(share));
}

}  // namespace

void takeWhenRoom(const std::shared_ptr<ByteBudget>& budget, size_t bytes, Executor* queue,
                  std::function<void(std::shared_ptr<BudgetShare>)> then) {
  if (bytes > budget->limit()) return;
  auto wait = std::make_shared<RoomWait>();
  wait->budget = budget;
  wait->bytes = bytes;
  wait->queue = queue;
  wait->then = std::move(then);
  // Bytes given back within it are given back in the outermost budget too.
  std::shared_ptr<ByteBudget> outermost = budget;
  while (outermost->within()) outermost = outermost->within();
  wait->outermost = outermost;
  wait->waker = outermost->addWaker([wait] {
    if (wait->posted.exchange(true)) return;
    wait->queue->execute([wait] { tryRoom(wait); });
  });
  // Room that came back before the waker was there is found here.
  wait->posted = true;
  queue->execute([wait] { tryRoom(wait); });
}

}  // namespace kit
