/*
 * Compares a rendered picture with its stored reference pixel by pixel, or rewrites the reference
 * when the environment asks for it. A missing reference or a different size fails before any pixel
 * is read. Otherwise the pixels beyond the channel tolerance are counted, and if there are too
 * many, the actual picture and a difference picture are written for the developer to look at.
 */
#include "golden.h"

#include <cairo.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "kit/graphics/canvas.h"

namespace kstest {

namespace {

// Only the exact value "1" counts; "true" or an empty value leaves the references alone.
bool updateRequested() {
  const char* v = std::getenv("KS_UPDATE_GOLDEN");
  return v && std::string(v) == "1";
}

// The last extension is replaced: "a/home.png" with ".diff.png" becomes "a/home.diff.png".
std::filesystem::path beside(const std::filesystem::path& ref, const char* suffix) {
  return ref.parent_path() / (ref.stem().string() + suffix);
}

uint32_t pixel(const kit::Image& img, int x, int y) {
  // Rows are found by the stride, which may be wider than the pixels. Four bytes per pixel are
  // assumed and x and y aren't checked, so they must lie inside the picture.
  const unsigned char* d = cairo_image_surface_get_data(img.surface());
  uint32_t px;
  std::memcpy(&px, d + y * cairo_image_surface_get_stride(img.surface()) + x * 4, 4);
  return px;
}

// The largest difference of the four bytes, not their sum: 0xFF102030 against 0xFF142030 gives 4.
int channelDifference(uint32_t a, uint32_t b) {
  int worst = 0;
  for (int shift = 0; shift < 32; shift += 8)
    worst = std::max(worst, std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)));
  return worst;
}

}  // namespace

::testing::AssertionResult matchesGolden(const kit::Image& actual, const std::filesystem::path& reference,
                                         GoldenTolerance tol) {
  if (updateRequested()) {
    std::filesystem::create_directories(reference.parent_path());
    if (auto err = actual.writePNG(reference)) return ::testing::AssertionFailure() << "cannot write " << reference;
    return ::testing::AssertionSuccess() << "reference rewritten";
  }
  auto writeActual = [&] { actual.writePNG(beside(reference, ".actual.png")); };
  auto expected = kit::Image::imageWithContentsOfFile(reference, actual.scale());
  if (!expected) {
    writeActual();
    return ::testing::AssertionFailure() << "no reference picture " << reference
                                         << " (run with KS_UPDATE_GOLDEN=1 to make it)";
  }
  // The loops below use one width and height for both pictures, so unequal sizes must stop here.
  if (expected->pixelWidth() != actual.pixelWidth() || expected->pixelHeight() != actual.pixelHeight()) {
    writeActual();
    return ::testing::AssertionFailure() << "size " << actual.pixelWidth() << "x" << actual.pixelHeight()
                                         << " differs from the reference's " << expected->pixelWidth() << "x"
                                         << expected->pixelHeight();
  }
  // Cairo may hold drawing back, so surfaces are flushed before their bytes are read directly.
  cairo_surface_flush(actual.surface());
  cairo_surface_flush(expected->surface());
  int w = actual.pixelWidth(), h = actual.pixelHeight();
  int differing = 0, worst = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int d = channelDifference(pixel(actual, x, y), pixel(*expected, x, y));
      worst = std::max(worst, d);
      // A difference equal to the tolerance still passes: with the default, 16 is accepted and 17
      // counts.
      if (d > tol.maxChannelDifference) ++differing;
    }
  }
  if (differing <= tol.maxDifferingPixels) return ::testing::AssertionSuccess();

  writeActual();
  // The difference: the reference faded, with differing pixels in red.
  auto diff = kit::Image::imageWithSize({double(w), double(h)}, false, 1, [&](kit::Canvas& c) {
    c.clear(kit::Color::whiteColor());
    cairo_t* cr = c.cairo();
    cairo_set_source_surface(cr, expected->surface(), 0, 0);
    // Over white, a quarter of the reference remains: a black pixel shows as about 191, so red
    // stands out.
    cairo_paint_with_alpha(cr, 0.25);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (channelDifference(pixel(actual, x, y), pixel(*expected, x, y)) > tol.maxChannelDifference)
          c.fillRect({double(x), double(y), 1, 1}, kit::Color::redColor());
  });
  diff->writePNG(beside(reference, ".diff.png"));
  return ::testing::AssertionFailure() << differing << " pixels differ by more than " << tol.maxChannelDifference
                                       << " (largest difference " << worst << "); see "
                                       << beside(reference, ".actual.png") << " and " << beside(reference, ".diff.png");
}

}  // namespace kstest
