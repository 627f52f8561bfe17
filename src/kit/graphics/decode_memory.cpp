#include "kit/graphics/decode_memory.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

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
};

Budget& budget() {
  static Budget b;
  return b;
}

std::atomic<bool> trimWaiting{false};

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

void DecodeMemory::returnFreedMemory() {
  if (trimWaiting.exchange(true)) return;
  ThreadPool::global().execute([] {
    trimWaiting = false;
    malloc_trim(0);
  });
}

}  // namespace kit
