#pragma once
// An instrument's byte stream as its UART bridge cuts it into notifications,
// wherever the bytes fall: one notification may end a frame and begin the
// next, or hold several whole frames. The stream gathers what has come and
// hands on every whole frame at its front, in order; bytes that the family
// says begin no frame are dropped as soon as it can tell, and the front of a
// frame still arriving is kept for the next notification.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <utility>
#include <vector>

#include "kit/foundation/bytes.h"

class KSFrameStream {
 public:
  using Span = std::span<const uint8_t>;

  // What a family makes of the gathered bytes at the front: a frame is
  // whole and passes the family's check.
  struct Front {
    enum class Kind { frame, incomplete, settled, noFrame };
    Kind kind;
    size_t length;    // frame: its bytes; settled: the bytes read; noFrame: the bytes to drop
    size_t read = 0;  // frame: the bytes read, when not all of its own

    static Front frame(size_t length) { return {Kind::frame, length}; }
    // A frame read from its first `read` bytes, whose bytes after `length`
    // begin the next: where it ended is told by what follows it.
    static Front frameEndingAt(size_t length, size_t read) { return {Kind::frame, length, read}; }
    // The front of a frame whose rest has not come yet.
    static Front incomplete() { return {Kind::incomplete, 0}; }
    // The front of a frame whose first `length` bytes already settle what
    // it says: taken now, once, while where it ends is still to be told.
    static Front settled(size_t length) { return {Kind::settled, length}; }
    static Front noFrame(size_t length = 1) { return {Kind::noFrame, length}; }
  };

  // `limit`: the most bytes a front still incomplete may hold; past it,
  // everything gathered is dropped.
  explicit KSFrameStream(size_t limit) : limit_(limit) {}

  // One notification: `shape(front, seen)` answers a Front for the gathered
  // bytes from a place on, and `take(frame)` gets each whole frame in turn
  // (the span is valid only during the call). `seen` is how many bytes of
  // that front an earlier call found incomplete, so a family may look at
  // the new ones only.
  // `checkedAlone`: the notification passed the family's check by itself
  // and is no frame: two such pieces always pass it joined, so a frame made
  // of them is no evidence (joinsChecked).
  template <class Shape, class Take>
  void feed(Span notification, Shape&& shape, Take&& take, bool checkedAlone = false) {
    if (checkedAlone) checkedPieces_.emplace_back(gathered_.size(), gathered_.size() + notification.size());
    gathered_.insert(gathered_.end(), notification.begin(), notification.end());
    size_t at = 0;
    size_t seen = std::exchange(seen_, 0);
    while (at < gathered_.size()) {
      const Span front(gathered_.data() + at, gathered_.size() - at);
      const Front f = shape(front, std::exchange(seen, 0));
      // Each step takes at least a byte, so the loop ends.
      const size_t length = std::clamp<size_t>(f.length, 1, front.size());
      if (f.kind == Front::Kind::incomplete || f.kind == Front::Kind::settled) {
        if (f.kind == Front::Kind::settled && !std::exchange(frontTaken_, true)) take(front.first(length));
        if (front.size() > limit_) at = gathered_.size();
        else seen_ = front.size();
        break;
      }
      if (f.kind == Front::Kind::frame && !frontTaken_)
        take(front.first(f.read ? std::min(f.read, front.size()) : length));
      frontTaken_ = false;
      at += length;
    }
    if (at == gathered_.size()) frontTaken_ = false;
    gathered_.erase(gathered_.begin(), gathered_.begin() + static_cast<std::ptrdiff_t>(at));
    // Pieces whose start was dropped can begin no frame any more.
    std::erase_if(checkedPieces_, [at](const auto& piece) { return piece.first < at; });
    for (auto& [begin, end] : checkedPieces_) {
      begin -= at;
      end -= at;
    }
  }

  // During `feed`, for a `front` handed to the shape: `length` bytes from
  // `from` would begin where a notification that passed the check alone
  // began and end where a later one ended.
  bool joinsChecked(Span front, size_t from, size_t length) const {
    const std::less<const uint8_t*> before;
    if (checkedPieces_.empty() || before(front.data(), gathered_.data()) ||
        before(gathered_.data() + gathered_.size(), front.data()))
      return false;
    const size_t begin = static_cast<size_t>(front.data() - gathered_.data()) + from, end = begin + length;
    return std::any_of(checkedPieces_.begin(), checkedPieces_.end(),
                       [&](const auto& p) { return p.first == begin && p.second < end; }) &&
           std::any_of(checkedPieces_.begin(), checkedPieces_.end(), [&](const auto& p) { return p.second == end; });
  }

  // The bytes from `from` on match `expected` as far as they have come: a
  // frame's fixed bytes, told before the frame is whole.
  static bool matchesFrom(Span bytes, size_t from, std::initializer_list<uint8_t> expected) {
    size_t i = from;
    for (uint8_t b : expected) {
      if (i >= bytes.size()) return true;
      if (bytes[i++] != b) return false;
    }
    return true;
  }

  // The front of a frame still arriving (or bytes of no frame yet told).
  const kit::Bytes& gathered() const { return gathered_; }
  void reset() {
    gathered_.clear();
    seen_ = 0;
    frontTaken_ = false;
    checkedPieces_.clear();
  }

 private:
  size_t limit_;
  kit::Bytes gathered_;
  size_t seen_ = 0;          // of the front gathered, told incomplete
  bool frontTaken_ = false;  // the front gathered was settled and taken
  // Where notifications that passed the check alone began and ended.
  std::vector<std::pair<size_t, size_t>> checkedPieces_;
};
