#include "kit/graphics/decode_memory.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

#include "kit/runtime/dispatch.h"
#include "kit/runtime/thread_check.h"

namespace kit {

namespace {

struct Budget {
  std::mutex mutex;
  std::condition_variable freed;
  size_t inUse = 0, peak = 0;
  // Decodes waiting take numbers as they come and are served in that order.
  uint64_t nextNumber = 0, serving = 0;
  // Decodes under way, by the round they began in; a trim asked for while
  // some run waits until the last of its round has ended.
  std::map<uint64_t, size_t> decoding;
  uint64_t round = 0;
  std::optional<uint64_t> trimAfter;
};

Budget& budget() {
  // Pool threads decode while the process exits: never freed.
  static auto* b = new Budget;
  return *b;
}

// Fixed as the program loads, before any thread starts. Left to move,
// malloc's mmap threshold rises to the size of each large block freed (up
// to 32 MB) and its trim threshold to twice that, so a decode's large
// buffers come from the pool threads' arenas, and what they free at the
// top of an arena stays resident: malloc_trim gives back only the main
// arena's top (glibc 2.36), a thread arena's only as it is freed past the
// trim threshold. Fixed, a free top past 1 MB goes back as it is freed,
// and malloc_trim reaches the rest.
[[maybe_unused]] const bool thresholdsFixed = [] {
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 20);
  return true;
}();

std::atomic<bool> trimWaiting{false};
std::atomic<size_t> dueTrims{0};

}  // namespace

void DecodeMemory::reserve(size_t bytes) {
  KS_ASSERT_OFF_MAIN_QUEUE();
  if (bytes == 0) return;
  Budget& b = budget();
  std::unique_lock lock(b.mutex);
  // Within the budget, or alone: more than the budget is had by waiting
  // for every other decode to end. Only the first reservation waits, so
  // two decodes never wait on each other's holdings; and it waits its
  // turn, so a large one is not overtaken for ever by smaller ones that
  // fit beside what the others hold.
  if (reserved_ == 0) {
    const uint64_t number = b.nextNumber++;
    b.freed.wait(lock, [&] { return b.serving == number && (b.inUse == 0 || b.inUse + bytes <= kDecodeMemoryBudget); });
    ++b.serving;
    b.freed.notify_all();  // the next in line may fit too
  }
  b.inUse += bytes;
  reserved_ += bytes;
  b.peak = std::max(b.peak, b.inUse);
}

void DecodeMemory::release() {
  if (reserved_ == 0) return;
  Budget& b = budget();
  {
    std::lock_guard lock(b.mutex);
    b.inUse -= reserved_;
    reserved_ = 0;
  }
  b.freed.notify_all();
}

size_t DecodeMemory::inUse() {
  std::lock_guard lock(budget().mutex);
  return budget().inUse;
}

size_t DecodeMemory::waiting() {
  std::lock_guard lock(budget().mutex);
  return static_cast<size_t>(budget().nextNumber - budget().serving);
}

size_t DecodeMemory::peak() {
  std::lock_guard lock(budget().mutex);
  return budget().peak;
}

void DecodeMemory::resetPeak() {
  std::lock_guard lock(budget().mutex);
  budget().peak = budget().inUse;
}

namespace {

void trimOnThePool() {
  ++dueTrims;
  if (trimWaiting.exchange(true)) return;
  ThreadPool::global().execute([] {
    trimWaiting = false;
    malloc_trim(0);
  });
}

}  // namespace

void DecodeMemory::returnFreedMemory() {
  {
    Budget& b = budget();
    std::lock_guard lock(b.mutex);
    // What the decodes under way free comes after a trim now.
    if (!b.decoding.empty()) {
      b.trimAfter = b.round++;
      return;
    }
  }
  trimOnThePool();
}

size_t DecodeMemory::trimsDue() { return dueTrims.load(); }

DecodeMemory::Decoding::Decoding() {
  Budget& b = budget();
  std::lock_guard lock(b.mutex);
  round_ = b.round;
  ++b.decoding[round_];
}

DecodeMemory::Decoding::~Decoding() {
  Budget& b = budget();
  {
    std::lock_guard lock(b.mutex);
    const auto it = b.decoding.find(round_);
    if (it != b.decoding.end() && --it->second == 0) b.decoding.erase(it);
    const bool lastOfRound = b.trimAfter && (b.decoding.empty() || b.decoding.begin()->first > *b.trimAfter);
    if (!lastOfRound) return;
    b.trimAfter.reset();
  }
  trimOnThePool();
}

}  // namespace kit
