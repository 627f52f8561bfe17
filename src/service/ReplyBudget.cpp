#include "service/ReplyBudget.h"

#include <algorithm>

namespace service {

namespace {

int64_t ticks() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

// How long a reply waiting for room waits between two looks: a writer
// making way notices within its own poll of about as long.
constexpr std::chrono::milliseconds kLook{20};
// Looks with nothing left to make way before a waiting reply goes ahead
// anyway: what is held then is replies being made, which end on their own.
constexpr int kMostLooks = 250;

}  // namespace

ReplyBudget::Share& ReplyBudget::mine() {
  thread_local Share share;
  return share;
}

ReplyBudget::~ReplyBudget() = default;

bool ReplyBudget::take(size_t bytes, bool wait) {
  Share& share = mine();
  std::unique_lock lock(mutex_);
  if (share.budget && share.budget != this) return true;  // not one of this budget's replies
  const auto admit = [&] {
    if (!share.budget) {
      share.budget = this;
      share.madeWay = false;
      share.progress = ticks();
      shares_.push_back(&share);
    }
    share.bytes += bytes;
    const size_t now = held_ += bytes;
    for (size_t peak = peak_.load(); now > peak && !peak_.compare_exchange_weak(peak, now);) {
    }
    return true;
  };
  if (held_ + bytes <= budget_) return admit();
  if (!wait) return false;
  for (int looks = 0; held_ + bytes > budget_ && looks < kMostLooks; ++looks) {
    if (Share* behind = furthestBehind(&share)) behind->madeWay = true, looks = 0;
    room_.wait_for(lock, kLook);
  }
  return admit();
}

ReplyBudget::Share* ReplyBudget::furthestBehind(const Share* besides) {
  Share* behind = nullptr;
  for (Share* s : shares_)
    if (s != besides && !s->madeWay && (!behind || s->progress < behind->progress)) behind = s;
  return behind;
}

void ReplyBudget::give(Share& share) {
  std::lock_guard lock(mutex_);
  held_ -= share.bytes;
  share.bytes = 0;
  share.budget = nullptr;
  share.madeWay = false;
  shares_.remove(&share);
  room_.notify_all();
}

void ReplyBudget::written() {
  Share& share = mine();
  if (share.budget) share.budget->give(share);
}

void ReplyBudget::progressed() { mine().progress = ticks(); }

bool ReplyBudget::madeWay() { return mine().madeWay; }

}  // namespace service
