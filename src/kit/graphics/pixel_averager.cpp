/*
 * Shrinks a picture by adding source rows into one row of channel sums and writing a target row
 * whenever its block of source rows is full. Column limits are worked out once, row limits as the
 * rows arrive. Rows must come in order, since the position is kept only as counters.
 */
#include "kit/graphics/pixel_averager.h"

#include <cstring>

#include "kit/graphics/image_size.h"

namespace kit {

// A sum of one channel over a block never passes 32 bits.
static_assert(kMaxImagePixels * 255 <= UINT32_MAX);

PixelAverager::PixelAverager(uint32_t sourceWidth, uint32_t sourceHeight, uint32_t targetWidth, uint32_t targetHeight,
                             unsigned char* target, int targetStride, ImageOrientation orientation)
    : sourceWidth_(sourceWidth),
      sourceHeight_(sourceHeight),
      targetWidth_(targetWidth),
      targetHeight_(targetHeight),
      target_(target),
      targetStride_(targetStride),
      orientation_(orientation >= 1 && orientation <= 8 ? orientation : 1),
      columnStart_(targetWidth + 1),
      sums_(static_cast<size_t>(targetWidth) * 4) {
  // Five source columns onto two give starts 0, 2, 5, so blocks of 2 and 3 columns. With a target
  // no wider than the source, no block is empty and the area divided by is never zero.
  for (uint32_t x = 0; x <= targetWidth; ++x)
    columnStart_[x] = static_cast<uint32_t>(uint64_t{x} * sourceWidth / targetWidth);
}

void PixelAverager::addRow(const uint32_t* row) {
  if (sourceRow_ >= sourceHeight_ || targetRow_ >= targetHeight_) return;
  ++sourceRow_;
  if (sourceWidth_ == targetWidth_ && sourceHeight_ == targetHeight_ && orientation_ == 1) {
    std::memcpy(target_ + static_cast<size_t>(targetRow_++) * targetStride_, row, size_t{sourceWidth_} * 4);
    return;
  }
  uint32_t* sum = sums_.data();
  for (uint32_t x = 0; x < targetWidth_; ++x, sum += 4) {
    for (uint32_t s = columnStart_[x]; s < columnStart_[x + 1]; ++s) {
      const uint32_t p = row[s];
      sum[0] += p >> 24;
      sum[1] += (p >> 16) & 0xFF;
      sum[2] += (p >> 8) & 0xFF;
      sum[3] += p & 0xFF;
    }
  }
  // With five source rows onto two, rows are written after source rows 2 and 5. The product is
  // taken in 64 bits so that it can't overflow.
  ++rowsSummed_;
  // The target row ends where the next one's block of source rows starts.
  if (sourceRow_ == static_cast<uint32_t>(uint64_t{targetRow_ + 1} * sourceHeight_ / targetHeight_)) emitRow();
}

void PixelAverager::emitRow() {
  uint32_t* sum = sums_.data();
  for (uint32_t x = 0; x < targetWidth_; ++x, sum += 4) {
    // Adding half the area rounds to nearest: a sum of 7 over 4 pixels gives 9 / 4 = 2.
    const uint32_t area = (columnStart_[x + 1] - columnStart_[x]) * rowsSummed_, half = area / 2;
    uint32_t shownX, shownY;
    orientedPosition(orientation_, targetWidth_, targetHeight_, x, targetRow_, shownX, shownY);
    auto* out = reinterpret_cast<uint32_t*>(target_ + static_cast<size_t>(shownY) * targetStride_) + shownX;
    *out = ((sum[0] + half) / area) << 24 | ((sum[1] + half) / area) << 16 | ((sum[2] + half) / area) << 8 |
           ((sum[3] + half) / area);
    sum[0] = sum[1] = sum[2] = sum[3] = 0;
  }
  rowsSummed_ = 0;
  ++targetRow_;
}

}  // namespace kit
