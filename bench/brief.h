#pragma once
// Under CTest (KS_BENCH_BRIEF set) each benchmark runs once, briefly, to show
// that it still runs to its end: the fixed times and counts some benchmarks
// ask for shrink to the least.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace ksbench {

inline bool brief() {
  static const bool set = std::getenv("KS_BENCH_BRIEF") != nullptr;
  return set;
}
inline double minTime(double seconds) { return brief() ? 0.001 : seconds; }
inline int64_t iterations(int64_t count) { return brief() ? 1 : count; }

// The machine's load over the last minute, beside figures it sways.
inline double loadAverage() {
  double load = 0;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = 0;
    std::fclose(f);
  }
  return load;
}

}  // namespace ksbench
