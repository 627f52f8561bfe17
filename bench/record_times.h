#pragma once
// Times of generated records: the i-th five minutes before 2015-01-01, the
// newest first, in the service's wire format.
#include <cstdint>
#include <ctime>
#include <string>

namespace ksbench {

inline std::string recordTime(int64_t i) {
  const std::time_t t = 1419984000 - static_cast<std::time_t>(i) * 300;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

}  // namespace ksbench
