#include "kit/net/byte_budget.h"

#include <algorithm>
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

bool ByteBudget::tryTake(size_t bytes) {
  // Locks go from the inner budget outwards, never back.
  std::lock_guard lock(mutex_);
  if (bytes > limit_ - held_ || (within_ && !within_->tryTake(bytes))) {
    ++refusals_;
    return false;
  }
  held_ += bytes;
  peak_ = std::max(peak_, held_);
  return true;
}

void ByteBudget::give(size_t bytes) {
  {
    std::lock_guard lock(mutex_);
    bytes = std::min(bytes, held_);
    held_ -= bytes;
    for (auto& [id, wake] : wakers_) wake();
  }
  if (within_) within_->give(bytes);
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

}  // namespace kit
