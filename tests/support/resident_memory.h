#pragma once
// The memory this process holds, as the kernel counts it: for tests and
// benchmarks that bound what one piece of work adds.
#include <cstddef>

namespace kstest {

// Bytes resident now.
size_t residentBytes();
// The most bytes resident since the peak was last reset (or the start).
size_t peakResidentBytes();
// Starts the peak again from what is resident now.
void resetPeakResidentBytes();

}  // namespace kstest
