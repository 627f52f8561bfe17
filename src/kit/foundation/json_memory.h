#pragma once
// Reading JSON within a bound of memory, and letting a value go where
// memory may have run out.
#include <cstddef>
#include <functional>
#include <string_view>
#include <utility>

#include "kit/foundation/value.h"

namespace kit {

// What the value read takes in memory, told as it grows: asked for each
// further part (about 64 KB at a time, the rest at the end); false stops
// the read. It may throw instead, which ends the read the same way.
using JsonMemory = std::function<bool(size_t bytes)>;

// readJson, counting what the value takes as it is built and asking
// `spend` for it: a discarded value, `refused` set, when `spend` refused.
// A read that runs out of memory (this one or readJson) throws
// std::bad_alloc, having let go of what it read without allocating.
Value readJson(std::string_view text, const JsonMemory& spend, JsonFault* fault = nullptr, int maxDepth = kMaxJsonDepth,
               bool* refused = nullptr);

// Empties `v` without allocating. The library's own teardown of a value
// with members first gathers them in a list it allocates: where memory has
// run out that fails inside a destructor, which ends the program. A value
// that may be large is let go through this where memory may be out.
void dismantle(Value& v) noexcept;

// A value let go through dismantle: one read from a request is held in
// this, so unwinding from a want of memory does not end the program.
class HeldValue {
 public:
  HeldValue() = default;
  explicit HeldValue(Value v) noexcept : value_(std::move(v)) {}
  HeldValue(HeldValue&& other) noexcept : value_(std::move(other.value_)) {}
  HeldValue& operator=(HeldValue&& other) noexcept {
    if (this != &other) {
      dismantle(value_);
      value_ = std::move(other.value_);
    }
    return *this;
  }
  HeldValue(const HeldValue&) = delete;
  HeldValue& operator=(const HeldValue&) = delete;
  ~HeldValue() { dismantle(value_); }

  Value& operator*() noexcept { return value_; }
  const Value& operator*() const noexcept { return value_; }
  Value* operator->() noexcept { return &value_; }
  const Value* operator->() const noexcept { return &value_; }

 private:
  Value value_;
};

}  // namespace kit
