// links: kit_web
// A frame as a page worker might send it: the message, and a memfd of some
// size, sealed or not, sent along. The application takes it or refuses it;
// a frame it takes has every pixel its bitmap describes (each row is read
// here, so a mapping past the memfd's end is a SIGBUS), and a frame it
// decodes encodes back to the same bytes.
#include <cairo.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_input.h"
#include "kit/web/page_session.h"
#include "kit/web/render/page_render.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ksfuzz::Input in(data, size);
  const uint8_t how = in.byte();
  // Up to the largest bitmap and a little more, in steps of 4 KB.
  const size_t memfdBytes = (size_t(in.byte()) << 8 | in.byte()) * 4096 % (kit::pagerender::kMaxBitmapBytes + 8192);
  kit::Bytes rest = in.rest();
  std::string message(rest.begin(), rest.end());

  kit::pagerender::FrameInfo decoded;
  if (kit::pagerender::decodeFrame(message, decoded)) {
    kit::pagerender::FrameInfo again;
    if (!kit::pagerender::decodeFrame(kit::pagerender::encodeFrame(decoded), again)) std::abort();
    if (kit::pagerender::encodeFrame(again) != kit::pagerender::encodeFrame(decoded)) std::abort();
  }

  int fd = -1;
  if (how & 1) {
    fd = ::memfd_create("fuzz-page-frame", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(memfdBytes)) != 0) std::abort();
    if (how & 2) (void)::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW);
  }
  kit::PageSession::Frame frame;
  bool taken = kit::PageSession::takeFrame(message, fd, frame);
  if (taken && frame.info.pixelWidth > 0) {
    if (!frame.bitmap) std::abort();
    const unsigned char* pixels = cairo_image_surface_get_data(frame.bitmap->surface());
    if (!pixels) std::abort();
    unsigned sum = 0;
    for (int y = 0; y < frame.info.pixelHeight; ++y)
      sum += pixels[(size_t(y) + 1) * size_t(frame.info.pixelWidth) * 4 - 1];
    if (sum != 0) std::abort();  // a fresh memfd reads as zeros
  }
  return 0;
}
