#pragma once
// Shrinking a picture while it is decoded, row by row: each pixel of the
// smaller picture is the average of the block of source pixels it covers
// (a box filter), so only the smaller picture and one source row are held.
#include <cstdint>
#include <vector>

#include "kit/graphics/exif.h"

namespace kit {

class PixelAverager {
 public:
  // Rows of `sourceWidth` premultiplied ARGB pixels go in, top to bottom;
  // `target` (rows `targetStride` bytes apart) receives the smaller picture.
  // The target is no larger than the source on either side. Each target
  // pixel lands where `orientation` turns it: the target holds
  // targetHeight x targetWidth pixels when the orientation swaps sides.
  PixelAverager(uint32_t sourceWidth, uint32_t sourceHeight, uint32_t targetWidth, uint32_t targetHeight,
                unsigned char* target, int targetStride, ImageOrientation orientation = 1);

  void addRow(const uint32_t* row);
  // Whether every source row went in, so every target row is written.
  bool complete() const { return sourceRow_ == sourceHeight_; }

 private:
  void emitRow();

  uint32_t sourceWidth_, sourceHeight_, targetWidth_, targetHeight_;
  unsigned char* target_;
  int targetStride_;
  ImageOrientation orientation_;
  std::vector<uint32_t> columnStart_;  // targetWidth_ + 1 source columns
  std::vector<uint32_t> sums_;         // four channels a target column
  uint32_t sourceRow_ = 0, targetRow_ = 0, rowsSummed_ = 0;
};

}  // namespace kit
