#include "service/ReplyBudget.h"

#include <algorithm>

namespace service {

namespace {

int64_t ticks() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

// How long a reply waiting for room waits between two looks: a reply
// making way ends within a sweep of its connection's loop.
constexpr std::chrono::milliseconds kLook{20};
// Looks with nothing left to make way before a waiting reply goes ahead
// anyway: what is held then is replies being made, which end on their own.
constexpr int kMostLooks = 250;

// The share of the reply this thread is making.
thread_local std::unique_ptr<ReplyShare> making;

}  // namespace

ReplyShare::ReplyShare(ReplyBudget& budget) : budget_(&budget), progress_(ticks()) {}

ReplyShare::~ReplyShare() { budget_->give(*this); }

void ReplyShare::progressed() { progress_ = ticks(); }

ReplyBudget::~ReplyBudget() = default;

bool ReplyBudget::take(size_t bytes, bool wait) {
  if (making && making->budget_ != this) return true;  // not one of this budget's replies
  std::unique_lock lock(mutex_);
  const auto admit = [&] {
    if (!making) {
      making.reset(new ReplyShare(*this));
      shares_.push_back(making.get());
    }
    making->bytes_ += bytes;
    const size_t now = held_ += bytes;
    for (size_t peak = peak_.load(); now > peak && !peak_.compare_exchange_weak(peak, now);) {
    }
    return true;
  };
  if (held_ + bytes <= budget_) return admit();
  if (!wait) return false;
  for (int looks = 0; held_ + bytes > budget_ && looks < kMostLooks; ++looks) {
    // Only as many make way as the room needs, counting those already
    // leaving for other waiting replies.
    size_t leaving = 0;
    for (const ReplyShare* s : shares_)
      if (s->madeWay_) leaving += s->bytes_;
    if (held_ + bytes > budget_ + leaving)
      if (ReplyShare* behind = furthestBehind(making.get())) behind->madeWay_ = true, looks = 0;
    room_.wait_for(lock, kLook);
  }
  return admit();
}

std::unique_ptr<ReplyShare> ReplyBudget::made() { return std::move(making); }

ReplyShare* ReplyBudget::furthestBehind(const ReplyShare* besides) {
  ReplyShare* behind = nullptr;
  for (ReplyShare* s : shares_)
    if (s != besides && !s->madeWay_ && (!behind || s->progress_ < behind->progress_)) behind = s;
  return behind;
}

void ReplyBudget::give(ReplyShare& share) {
  std::lock_guard lock(mutex_);
  held_ -= share.bytes_;
  share.bytes_ = 0;
  shares_.remove(&share);
  room_.notify_all();
}

}  // namespace service
