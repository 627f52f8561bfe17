#include "service/ReplyBudget.h"

#include <algorithm>
#include <utility>

namespace service {

namespace {

int64_t ticks() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

// The share of the reply this thread is making.
thread_local std::unique_ptr<ReplyShare> making;
// The budget that found no room for the reply this thread was to make, and
// the room that reply asked for.
thread_local ReplyBudget* refusedBy = nullptr;
thread_local size_t refusedBytes = 0;

}  // namespace

ReplyShare::ReplyShare(ReplyBudget& budget) : budget_(&budget), progress_(ticks()) {}

ReplyShare::~ReplyShare() { budget_->give(*this, bytes_); }

void ReplyShare::progressed() { progress_ = ticks(); }

void ReplyShare::holds(size_t bytes) {
  std::unique_lock lock(budget_->mutex_);
  const size_t over = bytes_ > bytes ? bytes_ - bytes : 0;
  lock.unlock();
  if (over > 0) budget_->give(*this, over);
}

ReplyBudget::~ReplyBudget() = default;

void ReplyBudget::admit(size_t bytes) {
  if (!making) {
    making.reset(new ReplyShare(*this));
    shares_.push_back(making.get());
  }
  making->bytes_ += bytes;
  const size_t now = held_ += bytes;
  for (size_t peak = peak_.load(); now > peak && !peak_.compare_exchange_weak(peak, now);) {
  }
  askWay(0);
}

void ReplyBudget::askWay(size_t more) {
  size_t needed = more, leaving = 0;
  for (const auto& [order, parked] : parked_) needed += parked.bytes;
  if (needed == 0) return;
  // Only as many make way as the room needs, counting those already leaving.
  for (const ReplyShare* s : shares_)
    if (s->madeWay_) leaving += s->bytes_;
  while (held_ + needed > budget_ + leaving) {
    ReplyShare* behind = furthestBehind(making.get());
    if (!behind) break;  // what is held is replies being made: they end on their own
    behind->madeWay_ = true;
    leaving += behind->bytes_;
  }
}

bool ReplyBudget::begin(size_t bytes) {
  if (making && making->budget_ != this) return true;  // not one of this budget's replies
  std::lock_guard lock(mutex_);
  refusedBy = this;
  refusedBytes = bytes;
  if (closed_) return false;
  // With nothing held but its own, a reply larger than the whole budget is
  // made alone.
  if (held_ + bytes <= budget_ || held_ == (making ? making->bytes_ : 0)) {
    refusedBy = nullptr;
    admit(bytes);
    return true;
  }
  askWay(bytes);
  return false;
}

bool ReplyBudget::take(size_t bytes, bool anyway) {
  if (making && making->budget_ != this) return true;
  std::lock_guard lock(mutex_);
  if (!anyway && (closed_ || held_ + bytes > budget_)) return false;
  admit(bytes);
  return true;
}

std::unique_ptr<ReplyShare> ReplyBudget::made() { return std::move(making); }

ReplyBudget* ReplyBudget::refused() { return std::exchange(refusedBy, nullptr); }

void ReplyBudget::park(uint64_t& order, std::function<void()> resume) {
  std::list<std::function<void()>> now;
  {
    std::lock_guard lock(mutex_);
    if (order == 0) order = nextOrder_++;
    Parked& parked = parked_[order];
    parked.bytes = refusedBytes;
    parked.resume.clear();
    parked.resume.push_back(std::move(resume));
    // Room may have come back since the request was refused.
    now = resumable();
  }
  for (auto& run : now) run();
}

void ReplyBudget::wake() {
  std::list<std::function<void()>> now;
  {
    std::lock_guard lock(mutex_);
    now = resumable();
  }
  for (auto& run : now) run();
}

void ReplyBudget::close() {
  std::list<std::function<void()>> all;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    all = resumable();
  }
  for (auto& run : all) run();
}

bool ReplyBudget::closed() {
  std::lock_guard lock(mutex_);
  return closed_;
}

std::list<std::function<void()>> ReplyBudget::resumable() {
  std::list<std::function<void()>> out;
  size_t free = held_ < budget_ ? budget_ - held_ : 0;
  // In order of arrival, each that the room left holds; a small one goes
  // ahead of a large one the room does not hold yet.
  for (auto it = parked_.begin(); it != parked_.end();) {
    if (closed_ || it->second.bytes <= free || (held_ == 0 && out.empty())) {
      free -= std::min(free, it->second.bytes);
      out.splice(out.end(), it->second.resume);
      it = parked_.erase(it);
    } else {
      ++it;
    }
  }
  return out;
}

ReplyShare* ReplyBudget::furthestBehind(const ReplyShare* besides) {
  ReplyShare* behind = nullptr;
  for (ReplyShare* s : shares_)
    if (s != besides && !s->madeWay_ && (!behind || s->progress_ < behind->progress_)) behind = s;
  return behind;
}

void ReplyBudget::give(ReplyShare& share, size_t bytes) {
  std::list<std::function<void()>> now;
  {
    std::lock_guard lock(mutex_);
    held_ -= bytes;
    share.bytes_ -= bytes;
    if (bytes == 0 || share.bytes_ == 0) shares_.remove(&share);
    now = resumable();
  }
  for (auto& run : now) run();
}

}  // namespace service
