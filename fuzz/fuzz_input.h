#pragma once
// Reading a fuzzer's bytes as a script: small choices, then notifications
// each prefixed by its length.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kit/foundation/bytes.h"

namespace ksfuzz {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool empty() const { return at_ >= size_; }
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  // Up to `max` bytes, as many as the next byte says (fewer at the end).
  kit::Bytes chunk(size_t max = 255) {
    size_t n = byte();
    if (n > max) n = max;
    if (n > size_ - at_) n = size_ - at_;
    kit::Bytes out(data_ + at_, data_ + at_ + n);
    at_ += n;
    return out;
  }
  kit::Bytes rest() {
    kit::Bytes out(data_ + at_, data_ + size_);
    at_ = size_;
    return out;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace ksfuzz
