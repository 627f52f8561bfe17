/*
 * Cuts a byte frame into consecutive pieces that keep every byte once and in order; the fixed-size
 * cut builds a size list for the general one.
 */
#include "simulators/notifications.h"

#include <algorithm>

namespace simulators {

std::vector<kit::Bytes> splitFrame(const kit::Bytes& frame, const std::vector<size_t>& sizes) {
  std::vector<kit::Bytes> pieces;
  size_t at = 0;
  for (size_t size : sizes) {
    size_t end = std::min(frame.size(), at + size);
    pieces.emplace_back(frame.begin() + static_cast<long>(at), frame.begin() + static_cast<long>(end));
    at = end;
  }
  // An empty frame still gives one empty piece.
  if (at < frame.size() || pieces.empty()) pieces.emplace_back(frame.begin() + static_cast<long>(at), frame.end());
  return pieces;
}

std::vector<kit::Bytes> chunkFrame(const kit::Bytes& frame, size_t size) {
  // Rounds up: 45 bytes at size 20 give 3 pieces of 20, 20 and 5. The size must be above zero.
  return splitFrame(frame, std::vector<size_t>((frame.size() + size - 1) / size, size));
}

}  // namespace simulators
