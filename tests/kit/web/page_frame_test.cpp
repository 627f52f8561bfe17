// The frames a page worker sends, as the application takes them: nothing
// in one is used before it is checked.
#include <cairo.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "kit/web/page_session.h"
#include "kit/web/render/page_render.h"
#include "kit/web/script/worker_wire.h"

namespace {

using namespace kit;
using pagerender::FrameInfo;

// A memfd holding these pixels (ARGB32), sealed as the application seals
// a picture's unless told.
int pictureFd(const std::vector<uint32_t>& pixels, bool sealed = true) {
  // A memfd made without MFD_ALLOW_SEALING would refuse the seals added below.
  int fd = ::memfd_create("page-frame-test", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  EXPECT_GE(fd, 0);
  const size_t bytes = pixels.size() * 4;
  // The pixels go in before the seals, since F_SEAL_GROW and F_SEAL_WRITE would make this write
  // fail.
  EXPECT_EQ(::write(fd, pixels.data(), bytes), static_cast<ssize_t>(bytes));
  if (sealed) {
    EXPECT_EQ(::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE), 0);
  }
  return fd;
}

// A frame that decodes, its numbers agreeing with one another: at scale 0.5 the 320 by 900
// document is 160 by 450 of content, and the region of height 100 has 200 rows of pixels, two to a
// unit. The tests below change parts of it and expect a refusal, so it must stay valid as a whole.
FrameInfo sampleFrame() {
  FrameInfo f;
  f.title = "健康计划";
  f.layoutWidth = 320;
  f.documentWidth = 320;
  f.documentHeight = 900;
  f.scale = 0.5;
  f.contentWidth = 160;
  f.contentHeight = 450;
  f.regionTop = 10;
  f.regionHeight = 100;
  f.pixelWidth = 320;
  f.pixelHeight = 200;
  f.links = {{1, 2, 30, 40, "https://example.com/a"}, {-5, 60, 10, 10, "#top"}};
  f.wantedImages = {{"https://example.com/i.png", 640, 480}};
  f.layouts = 3;
  ScriptDocument copy;
  copy.nodes.push_back({true, 2, "body", "", "", "color:red", ""});
  copy.nodes.push_back({false, 0, "", "", "", "", "正文"});
  f.copy = copy;
  return f;
}

TEST(PageFrameTest, AFrameComesBackAsItWasSent) {
  FrameInfo sent = sampleFrame(), got;
  ASSERT_TRUE(pagerender::decodeFrame(pagerender::encodeFrame(sent), got));
  EXPECT_EQ(got.title, sent.title);
  EXPECT_EQ(got.layoutWidth, 320);
  EXPECT_EQ(got.scale, 0.5);
  EXPECT_EQ(got.regionTop, 10);
  EXPECT_EQ(got.regionHeight, 100);
  EXPECT_EQ(got.pixelWidth, 320);
  EXPECT_EQ(got.pixelHeight, 200);
  ASSERT_EQ(got.links.size(), 2u);
  EXPECT_EQ(got.links[1].x, -5);
  EXPECT_EQ(got.links[0].href, "https://example.com/a");
  EXPECT_EQ(got.wantedImages, sent.wantedImages);
  EXPECT_EQ(got.layouts, 3u);
  ASSERT_TRUE(got.copy);
  ASSERT_EQ(got.copy->nodes.size(), 2u);
  EXPECT_EQ(got.copy->nodes[0].style, "color:red");
  EXPECT_EQ(got.copy->textOf(0), "正文");

  // A picture's pixels go beside the bytes, as a memfd the worker maps.
  pagerender::UpdateRequest update, back;
  update.size = std::make_pair(320.0, 480.0);
  update.regionTop = 12.5;
  update.images.push_back({"https://example.com/i.png", 1, 2, 2, nullptr});
  // A picture that failed still has an entry, of no size, but no descriptor: these two entries go
  // with the single memfd made below.
  update.images.push_back({"https://example.com/failed.png", 0, 0, 1, nullptr});
  update.styles.emplace_back(4, "display:none");
  update.more = true;
  // One column of two opaque pixels, green above blue. At scale 2 these 1 by 2 pixels make an
  // image 0.5 wide and 1 high.
  std::vector<int> descriptors{pictureFd({0xff00ff00, 0xff0000ff})};
  ASSERT_TRUE(pagerender::decodeUpdate(pagerender::encodeUpdate(update), descriptors, back));
  EXPECT_TRUE(descriptors.empty());
  EXPECT_EQ(back.size, update.size);
  EXPECT_EQ(back.regionTop, 12.5);
  ASSERT_EQ(back.images.size(), 2u);
  ASSERT_TRUE(back.images[0].image);
  EXPECT_EQ(back.images[0].image->pixelAt(0, 0), Color::rgba(0, 1, 0));
  EXPECT_EQ(back.images[0].image->pixelAt(0, 1), Color::rgba(0, 0, 1));
  EXPECT_EQ(back.images[0].image->size(), (Size{0.5, 1}));
  EXPECT_FALSE(back.images[1].image);
  EXPECT_EQ(back.styles, update.styles);
  EXPECT_TRUE(back.more);
}

// A picture's memfd is mapped only when there is one for each picture,
// sealed, and holding every pixel; every descriptor is closed either way.
TEST(PageFrameTest, APictureIsMappedOnlyFromASealedMemfdHoldingEveryPixel) {
  pagerender::UpdateRequest update;
  update.images.push_back({"https://example.com/i.png", 1, 2, 1, nullptr});
  // The pixels are not in these bytes, so one message serves all the cases. It declares 1 by 2
  // pixels of four bytes, so the memfd must hold 8 bytes; pictureFd({1}) holds 4.
  const std::string bytes = pagerender::encodeUpdate(update);
  struct Case {
    const char* name;
    std::vector<int> descriptors;
    bool taken;
  } cases[] = {
      {"none", {}, false},
      {"shorter than its pixels", {pictureFd({1})}, false},
      {"not sealed", {pictureFd({1, 2}, false)}, false},
      {"one too many", {pictureFd({1, 2}), pictureFd({1, 2})}, false},
      {"whole and sealed", {pictureFd({1, 2})}, true},
  };
  for (auto& c : cases) {
    // decodeUpdate empties the vector it is given, so it gets a copy and the case keeps the
    // descriptor numbers to probe afterwards.
    std::vector<int> fds = c.descriptors;
    pagerender::UpdateRequest back;
    EXPECT_EQ(pagerender::decodeUpdate(bytes, fds, back), c.taken) << c.name;
    // F_GETFD fails on a closed descriptor. In the last case the picture is still held by back at
    // this point, as a mapping outlives its descriptor.
    for (int fd : c.descriptors) EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << c.name << ": left open";
  }
}

// The bitmap may hold kMaxBitmapBytes and not a row more.
TEST(PageFrameTest, ABitmapMayHoldItsBoundAndNotARowMore) {
  FrameInfo f = sampleFrame(), got;
  f.pixelWidth = 2048;
  // A row is 2048 * 4 = 8192 bytes. The division rounds down, so this is the most whole rows that
  // fit and one more goes over, even if the bound is no multiple of a row.
  f.pixelHeight = static_cast<int>(pagerender::kMaxBitmapBytes / (2048 * 4));
  // The region follows the rows at two pixels to a unit; left at 100, the frame would be refused
  // for the mismatch and not for the bound.
  f.regionHeight = f.pixelHeight / 2.0;
  EXPECT_TRUE(pagerender::decodeFrame(pagerender::encodeFrame(f), got));
  f.pixelHeight += 1;
  f.regionHeight = f.pixelHeight / 2.0;
  EXPECT_FALSE(pagerender::decodeFrame(pagerender::encodeFrame(f), got));
}

TEST(PageFrameTest, FramesOutOfBoundsOrNotWholeAreRefused) {
  struct Case {
    const char* name;
    // Lambdas without captures convert to this plain function pointer. Each is given a fresh
    // sampleFrame, so no change carries over to the next case.
    void (*change)(FrameInfo&);
  } cases[] = {
      {"a bitmap over the bound", [](FrameInfo& f) { f.pixelWidth = 1 << 15, f.pixelHeight = 1 << 10; }},
      {"pixels for a region of another height", [](FrameInfo& f) { f.regionHeight = 20; }},
      {"pixels without a region", [](FrameInfo& f) { f.pixelHeight = 0; }},
      {"a negative page height", [](FrameInfo& f) { f.documentHeight = -1; }},
      {"a region past any page", [](FrameInfo& f) { f.regionTop = 1e12; }},
      {"no scale", [](FrameInfo& f) { f.scale = 0; }},
      {"a link past any page", [](FrameInfo& f) { f.links[0].y = 1e12; }},
      {"a link of negative width", [](FrameInfo& f) { f.links[0].width = -3; }},
  };
  for (const auto& c : cases) {
    FrameInfo f = sampleFrame(), got;
    c.change(f);
    EXPECT_FALSE(pagerender::decodeFrame(pagerender::encodeFrame(f), got)) << c.name;
  }
  std::string whole = pagerender::encodeFrame(sampleFrame());
  FrameInfo got;
  EXPECT_FALSE(pagerender::decodeFrame(whole + "x", got)) << "trailing bytes";
  // Stops one byte short of the whole message, which would decode. Starting at 0 covers the empty
  // message too.
  for (size_t cut = 0; cut < whole.size(); ++cut)
    ASSERT_FALSE(pagerender::decodeFrame(std::string_view(whole).substr(0, cut), got)) << "cut at " << cut;
}

// A memfd of `bytes`, sealed against shrinking when asked.
int bitmapFd(size_t bytes, bool sealed) {
  int fd = ::memfd_create("page-frame-test", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  EXPECT_GE(fd, 0);
  // Growing the empty file leaves it reading as zeros, which is why the test below expects a sum
  // of 0. It comes before the seals because F_SEAL_GROW would refuse it.
  EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(bytes)), 0);
  if (sealed) {
    // F_SEAL_WRITE is left out, unlike in pictureFd: a frame's bitmap is taken with only its size
    // fixed.
    EXPECT_EQ(::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW), 0);
  }
  return fd;
}

// Reads every row of the mapped bitmap (a read past the memfd's end would
// be a SIGBUS).
unsigned sum(const PageBitmap& bitmap, const FrameInfo& info) {
  unsigned total = 0;
  const unsigned char* data = cairo_image_surface_get_data(bitmap.surface());
  // One byte a row is enough to touch the memory: sampleFrame's rows are 1280 bytes, so no page of
  // 4096 bytes is stepped over.
  for (int y = 0; y < info.pixelHeight; ++y) total += data[size_t(y) * info.pixelWidth * 4 + 3];
  return total;
}

TEST(PageFrameTest, ABitmapIsMappedOnlyWhenItsMemfdHoldsEveryPixelAndCannotShrink) {
  const FrameInfo info = sampleFrame();
  const std::string message = pagerender::encodeFrame(info);
  // 320 * 4 * 200 = 256000 bytes. The short case lacks the last 4096, so with pages of that size
  // row 199 would lie on a page with no file behind it.
  const size_t bytes = size_t(info.pixelWidth) * 4 * info.pixelHeight;
  struct Case {
    const char* name;
    size_t bytes;
    bool sealed;
    bool taken;
  } cases[] = {
      {"shorter than its bitmap", bytes - 4096, true, false},
      {"empty", 0, true, false},
      {"not sealed against shrinking", bytes, false, false},
      {"whole and sealed", bytes, true, true},
  };
  for (const auto& c : cases) {
    PageSession::Frame frame;
    EXPECT_EQ(PageSession::takeFrame(message, bitmapFd(c.bytes, c.sealed), frame), c.taken) << c.name;
    if (frame.bitmap) {
      EXPECT_EQ(sum(*frame.bitmap, frame.info), 0u) << c.name;
    }
  }
  PageSession::Frame frame;
  EXPECT_FALSE(PageSession::takeFrame(message, -1, frame)) << "no memfd";
}

}  // namespace
