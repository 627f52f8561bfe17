#pragma once
// Cutting frames into notifications, as instruments send them.
#include <vector>

#include "kit/foundation/bytes.h"

namespace simulators {

// Notifications of one frame: the frame cut into pieces of the given sizes
// (the rest in a last piece); no sizes: the whole frame in one.
std::vector<kit::Bytes> splitFrame(const kit::Bytes& frame, const std::vector<size_t>& sizes = {});
// The same cut into pieces of at most `size` bytes.
std::vector<kit::Bytes> chunkFrame(const kit::Bytes& frame, size_t size);

}  // namespace simulators
