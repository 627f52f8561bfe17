#pragma once
// One budget for the working memory of every picture being decoded at once:
// a decode sets aside what it will need (libjpeg's coefficients, a whole
// interlaced PNG, the decoded pixels) before it takes any of it, and waits
// on its pool thread while the others hold the rest. Decodes waiting are
// served in the order they came.
#include <cstddef>
#include <cstdint>

namespace kit {

// Bytes all decodes together may hold; a decode that needs more waits until
// it is alone (the per-picture limits keep any one within it).
inline constexpr size_t kDecodeMemoryBudget = size_t{192} << 20;

class DecodeMemory {
 public:
  DecodeMemory() = default;
  DecodeMemory(const DecodeMemory&) = delete;
  DecodeMemory& operator=(const DecodeMemory&) = delete;
  ~DecodeMemory() { release(); }

  // Sets `bytes` aside, the first time waiting while the budget is short
  // (never on the main thread, checked in Debug builds); later calls add
  // to it at once. Held until released or destroyed.
  void reserve(size_t bytes);
  void release();
  size_t reserved() const { return reserved_; }

  // Bytes set aside by all decodes now, and the most since the last reset.
  static size_t inUse();
  // Decodes waiting for their first share now.
  static size_t waiting();
  static size_t peak();
  static void resetPeak();

  // Gives what decodes freed back to the system, on the pool (malloc_trim:
  // the pool threads' malloc arenas keep a burst's freed pages otherwise;
  // malloc's thresholds are fixed as the program loads, so that what the
  // arenas free at their tops goes back too),
  // once every decode under way now has ended (they free their memory
  // later). Each call while decodes are under way puts that one trim after
  // the decodes under way at the call, so it runs once the last of them
  // ends; calls while a trim waits on the pool add nothing. For the end of
  // a burst of large decodes, or when their pictures are let go.
  static void returnFreedMemory();
  // Times the freed memory was due to go back since the program started
  // (a trim ran or was waiting on the pool then): what tests count.
  static size_t trimsDue();

  // A decode under way, from its start until its answer is handed over or
  // dropped (decodeInBackground holds one).
  class Decoding {
   public:
    Decoding();
    ~Decoding();
    Decoding(const Decoding&) = delete;
    Decoding& operator=(const Decoding&) = delete;

   private:
    uint64_t round_ = 0;
  };

 private:
  size_t reserved_ = 0;
};

}  // namespace kit
