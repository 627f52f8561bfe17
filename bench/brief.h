#pragma once
// Under CTest (KS_BENCH_BRIEF set) each benchmark runs once, briefly, to show
// that it still runs to its end: the fixed times and counts some benchmarks
// ask for shrink to the least.
#include <cstdint>
#include <cstdlib>

namespace ksbench {

inline bool brief() {
  static const bool set = std::getenv("KS_BENCH_BRIEF") != nullptr;
  return set;
}
inline double minTime(double seconds) { return brief() ? 0.001 : seconds; }
inline int64_t iterations(int64_t count) { return brief() ? 1 : count; }

}  // namespace ksbench
