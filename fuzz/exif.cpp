// links: kit_graphics
// Exif blocks from any bytes, as a camera's JPEG carries them in its APP1
// segment: the reader answers an orientation from 1 to 8, and an embedded
// copy inside the block or none, and reads nothing outside the block,
// whatever its offsets and counts say.
#include "kit/graphics/exif.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The bytes as a whole payload, and as the TIFF structure behind the name
  // (most inputs never reach past the name otherwise).
  std::string named("Exif\0\0", 6);
  named.append(bytes);
  for (std::string_view block : {bytes, std::string_view(named)}) {
    const kit::ImageOrientation orientation = kit::exifOrientation(block);
    if (orientation < 1 || orientation > 8) std::abort();
    const std::string_view copy = kit::exifThumbnail(block);
    if (!copy.empty() && (copy.data() < block.data() || copy.data() + copy.size() > block.data() + block.size()))
      std::abort();
  }
  return 0;
}
