/*
 * Reads the process's memory figures from Linux's /proc.
 */
#include "resident_memory.h"

#include <fstream>
#include <string>

namespace kstest {
namespace {

size_t statusBytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  // The kernel gives kB after padding: "VmRSS:   1234 kB" parses as 1234 and returns 1263616. A
  // field not found gives 0.
  for (std::string line; std::getline(status, line);)
    if (line.compare(0, field.size(), field) == 0) return std::stoul(line.substr(field.size())) * 1024;
  return 0;
}

}  // namespace

size_t residentBytes() { return statusBytes("VmRSS:"); }
size_t peakResidentBytes() { return statusBytes("VmHWM:"); }
void resetPeakResidentBytes() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace kstest
