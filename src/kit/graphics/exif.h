#pragma once
// The orientation a camera records in a picture's Exif data (a JPEG's APP1
// segment, a PNG's eXIf chunk): how the stored pixels are turned and
// mirrored against the picture as it was taken.
#include <cstdint>
#include <string_view>

namespace kit {

// 1 upright; 2 mirrored left to right; 3 turned half round; 4 mirrored top
// to bottom; 5 mirrored along the falling diagonal; 6 stored turned a
// quarter anticlockwise (shown turned clockwise); 7 mirrored along the
// rising diagonal; 8 stored turned a quarter clockwise.
using ImageOrientation = uint8_t;

// Whether the stored rows become the shown columns (5 to 8).
inline bool swapsSides(ImageOrientation orientation) { return orientation >= 5 && orientation <= 8; }

// The orientation an APP1 segment's payload (starting "Exif\0\0") records
// in its first directory; 1 for anything else, or any value outside 1-8.
ImageOrientation exifOrientation(std::string_view app1);
// The same for the TIFF structure alone (starting "II" or "MM"), as a PNG's
// eXIf chunk holds it.
ImageOrientation tiffOrientation(std::string_view tiff);

// The small JPEG copy a camera keeps in an APP1 segment's payload (starting
// "Exif\0\0"): the bytes its second directory points at, a view into
// `app1`. Empty when there is none, or when it lies outside the block.
std::string_view exifThumbnail(std::string_view app1);

// Where the stored pixel (x, y) of a `width` x `height` grid goes in the
// shown picture (`height` x `width` when the orientation swaps the sides).
inline void orientedPosition(ImageOrientation orientation, uint32_t width, uint32_t height, uint32_t x, uint32_t y,
                             uint32_t& shownX, uint32_t& shownY) {
  switch (orientation) {
    case 2: shownX = width - 1 - x, shownY = y; return;
    case 3: shownX = width - 1 - x, shownY = height - 1 - y; return;
    case 4: shownX = x, shownY = height - 1 - y; return;
    case 5: shownX = y, shownY = x; return;
    case 6: shownX = height - 1 - y, shownY = x; return;
    case 7: shownX = height - 1 - y, shownY = width - 1 - x; return;
    case 8: shownX = y, shownY = width - 1 - x; return;
    default: shownX = x, shownY = y; return;
  }
}

}  // namespace kit
