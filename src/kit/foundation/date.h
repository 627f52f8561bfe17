#pragma once
#include <compare>

namespace kit {

// A moment in time: seconds since 1970-01-01 00:00 UTC, read from the current
// Clock. Calendar fields and texts live in calendar.h and date_formatter.h.
class Date {
 public:
  constexpr Date() = default;
  constexpr explicit Date(double secondsSince1970) : t_(secondsSince1970) {}

  static Date now();
  static constexpr Date distantFuture() { return Date(64092211200.0); }  // year 4001
  static constexpr Date distantPast() { return Date(-62135769600.0); }   // year 1

  constexpr double timeIntervalSince1970() const { return t_; }
  constexpr double timeIntervalSince(Date other) const { return t_ - other.t_; }
  double timeIntervalSinceNow() const { return t_ - now().t_; }
  constexpr Date addingTimeInterval(double seconds) const { return Date(t_ + seconds); }

  constexpr auto operator<=>(const Date&) const = default;

 private:
  double t_ = 0;
};

}  // namespace kit
