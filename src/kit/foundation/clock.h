#pragma once
// Where "now" comes from: the real clock in the application, a virtual clock
// in tests so that long timers run in microseconds and in a fixed order.
#include <atomic>
#include <memory>

namespace kit {

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since 1970-01-01 00:00 UTC.
  virtual double now() const = 0;
  virtual bool isVirtual() const { return false; }

  // The clock every Date::now() and the run loop read.
  static Clock& current();
  static void setCurrent(std::shared_ptr<Clock> clock);  // nullptr: the system clock
};

class SystemClock final : public Clock {
 public:
  double now() const override;
};

class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(double start) : now_(start) {}
  double now() const override { return now_.load(); }
  bool isVirtual() const override { return true; }
  void set(double t) { now_.store(t); }
  void advance(double seconds) { now_.store(now_.load() + seconds); }

 private:
  std::atomic<double> now_;
};

}  // namespace kit
