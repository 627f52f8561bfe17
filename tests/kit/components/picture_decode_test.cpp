#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kit/components/image_picker.h"
#include "kit/components/remote_image.h"
#include "kit/foundation/paths.h"
#include "kit/graphics/decode_memory.h"
#include "kit/graphics/image_decoder.h"
#include "kit/graphics/jpeg.h"
#include "kit/net/http_client.h"
#include "kit/views/image_view.h"
#include "server/fake_server.h"
#include "ui/image_bytes.h"
#include "ui/window_test.h"

namespace {

using namespace kit;

// Pictures as cameras and servers send them, decoded where they are shown.
class PictureDecodeTest : public kstest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    server = std::make_unique<kstest::FakeServer>();
    placeholder = Image::imageWithSize({10, 10}, true, 1, {});
  }
  void TearDown() override {
    settleLoads();
    server.reset();
    WindowTest::TearDown();
  }
  void settleLoads() {
    waitWhileWorking(
        [] { return HttpClient::shared()->activeCount() == 0 && RemoteImageLoader::shared()->pendingCount() == 0; },
        120);
    runUntilIdle();
  }
  ImagePtr decodeOnThePool(const std::string& bytes, const ImageDecodeOptions& options = {}) {
    ImagePtr decoded;
    decodeInBackground<ImagePtr>([bytes, options] { return decodeImage(bytes, options); },
                                 [&](ImagePtr image) { decoded = image; });
    runUntilIdle();
    return decoded;
  }
  // A view in the window showing the picture served at `path`.
  std::shared_ptr<ImageView> shownFrom(const std::string& path, const std::string& bytes, Rect frame,
                                       ContentMode mode) {
    server->setReply(path, kstest::FakeReply::text(bytes, "image/jpeg"));
    auto v = std::make_shared<ImageView>(frame);
    v->setContentMode(mode);
    window->addSubview(v);
    setImageWithURL(v, URL::withString(server->baseURL() + path), placeholder);
    return v;
  }

  std::unique_ptr<kstest::FakeServer> server;
  ImagePtr placeholder;
};

// A phone photo 48 wide and 96 tall, stored in each of the eight ways a
// camera records, as a JPEG (Exif in its APP1 segment) and as a PNG (an
// eXIf chunk): upright in a view, from the decoder and from the picture
// folder.
TEST_F(PictureDecodeTest, CameraPhotosAreShownUprightWhateverTheirOrientation) {
  const auto folder = paths::dataRoot() / "Turned";
  std::filesystem::create_directories(folder);
  struct Format {
    const char* extension;
    std::string (*bytes)(int width, int height, int orientation);
  } formats[] = {{".jpg", kstest::turnedJPEGBytes}, {".png", kstest::turnedPNGBytes}};
  std::vector<std::shared_ptr<ImageView>> views;
  for (const auto& format : formats) {
    for (int orientation = 1; orientation <= 8; ++orientation) {
      const std::string name = "photo" + std::to_string(orientation) + format.extension;
      SCOPED_TRACE(name);
      const std::string bytes = format.bytes(48, 96, orientation);
      std::ofstream(folder / name, std::ios::binary) << bytes;
      views.push_back(shownFrom("/" + name, bytes, {0, 0, 30, 60}, ContentMode::ScaleAspectFit));
      ImagePtr decoded = decodeOnThePool(bytes);
      ASSERT_TRUE(decoded);
      EXPECT_EQ(decoded->size(), (Size{48, 96}));
      EXPECT_TRUE(kstest::showsUpright(*decoded));
      // Within a box, the size is worked out for the picture as shown.
      ImagePtr boxed = decodeOnThePool(bytes, {1, {24, 48}, ImageFit::Inside});
      ASSERT_TRUE(boxed);
      EXPECT_EQ(boxed->pixelWidth(), 24);
      EXPECT_EQ(boxed->pixelHeight(), 48);
      EXPECT_TRUE(kstest::showsUpright(*boxed));
    }
  }
  settleLoads();
  for (const auto& v : views) {
    SCOPED_TRACE(*RemoteImageLoader::imageURLOf(*v));
    ASSERT_NE(v->image(), placeholder);
    EXPECT_EQ(v->image()->size(), (Size{48, 96}));
    EXPECT_TRUE(kstest::showsUpright(*v->image()));
  }
  std::vector<ImagePtr> library;
  decodeInBackground<std::vector<ImagePtr>>(
      [folder] {
        const FolderPictureSource source(folder);
        std::vector<ImagePtr> pictures;
        for (const auto& picture : source.libraryPictures()) pictures.push_back(source.decodePicture(picture, {}));
        return pictures;
      },
      [&](std::vector<ImagePtr> pictures) { library = std::move(pictures); });
  runUntilIdle();
  ASSERT_EQ(library.size(), 16u);
  for (size_t i = 0; i < library.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(library[i]);
    EXPECT_EQ(library[i]->size(), (Size{48, 96}));
    EXPECT_TRUE(kstest::showsUpright(*library[i]));
    // What an upload sends: upright pixels and no orientation to turn them twice.
    const std::string sent = jpegData(*library[i], 1.0);
    EXPECT_EQ(sent.find("Exif"), std::string::npos);
    ImagePtr received = imageWithJPEGData(sent);
    ASSERT_TRUE(received);
    EXPECT_TRUE(kstest::showsUpright(*received));
  }
}

// Views whose shape is far from their picture's: each held at about the
// pixels it is drawn at on each side, never stretched by more than about
// twice in a frame.
TEST_F(PictureDecodeTest, PicturesUnlikeTheirViewsAreHeldAtAboutTheDrawnSize) {
  const std::string panorama = kstest::largeJPEGBytes(12000, 1000);
  const std::string thread = kstest::largePNGBytes(1, 100000);
  const std::string wide = kstest::largePNGBytes(3000, 1000);
  struct Shown {
    std::string path, bytes;
    Rect frame;
    ContentMode mode;
  } shown[] = {
      {"/panorama.jpg", panorama, {0, 0, 320, 160}, ContentMode::ScaleToFill},
      {"/wide-fitted.png", wide, {0, 170, 150, 150}, ContentMode::ScaleAspectFit},
      {"/wide-filled.png", wide, {160, 170, 150, 150}, ContentMode::ScaleAspectFill},
  };
  std::vector<std::shared_ptr<ImageView>> views;
  for (const auto& s : shown) views.push_back(shownFrom(s.path, s.bytes, s.frame, s.mode));
  for (int i = 0; i < 10; ++i)
    views.push_back(
        shownFrom("/avatar" + std::to_string(i) + ".png", thread, {i * 30.0, 400, 28, 28}, ContentMode::ScaleToFill));
  settleLoads();
  const double scale = Screen::mainScreen()->scale();
  for (const auto& v : views) {
    SCOPED_TRACE(testing::Message() << v->frame().origin.x << ", " << v->frame().origin.y);
    ASSERT_NE(v->image(), placeholder);
    const Rect drawn = v->imageRect();
    const double across = v->image()->pixelWidth() / (drawn.width() * scale);
    const double down = v->image()->pixelHeight() / (drawn.height() * scale);
    // A side of a single pixel is drawn stretched whatever is held.
    if (v->image()->pixelWidth() > 1) {
      EXPECT_GE(across, 0.99);
      EXPECT_LE(across, 2.01);
    }
    EXPECT_GE(down, 0.99);
    EXPECT_LE(down, 2.01);
  }
  EXPECT_EQ(views[0]->image()->size(), (Size{12000, 1000}));  // its own size in points
}

// A view made larger asks again for its picture at the new size; the same
// address at two sizes is two entries of the memory cache.
TEST_F(PictureDecodeTest, AResizedViewGetsAPictureOfItsNewSize) {
  const std::string photo = kstest::largePNGBytes(2000, 2000);
  auto small = shownFrom("/photo.png", photo, {0, 0, 40, 40}, ContentMode::ScaleAspectFill);
  settleLoads();
  ASSERT_NE(small->image(), placeholder);
  const ImagePtr first = small->image();
  EXPECT_EQ(first->pixelWidth(), 80);
  auto large = shownFrom("/photo.png", photo, {0, 50, 160, 160}, ContentMode::ScaleAspectFill);
  settleLoads();
  ASSERT_NE(large->image(), placeholder);
  EXPECT_EQ(large->image()->pixelWidth(), 320);
  EXPECT_EQ(small->image(), first);

  small->setFrame({0, 0, 120, 120});
  EXPECT_EQ(small->image(), first);  // until the larger one comes
  settleLoads();
  EXPECT_EQ(small->image()->pixelWidth(), 240);
  small->setFrame({0, 0, 60, 60});  // a smaller view keeps what it has
  settleLoads();
  EXPECT_EQ(small->image()->pixelWidth(), 240);
}

// What the libraries refused within the budget: a whole frame missing only
// its end-of-image marker, and a PNG wider than libpng's own default limit.
TEST_F(PictureDecodeTest, AJPEGWithoutItsEndMarkerAndAVeryWidePNGAreShown) {
  const std::string baseline = kstest::jpegBytes({64, 48}, Color::rgba(0.9, 0.1, 0.1));
  const std::string progressive = kstest::progressiveJPEGBytes(640, 480);
  for (const std::string& jpeg : {baseline, progressive}) {
    ASSERT_EQ(jpeg.substr(jpeg.size() - 2), "\xFF\xD9");
    ImagePtr image = decodeOnThePool(jpeg.substr(0, jpeg.size() - 2));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), jpeg == baseline ? 64 : 640);
    // Cut inside the frame it is still nothing.
    EXPECT_FALSE(decodeOnThePool(jpeg.substr(0, jpeg.size() * 2 / 3)));
  }
  ImagePtr wide = decodeOnThePool(kstest::largePNGBytes(1200000, 2));
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->pixelWidth(), int(kMaxImageSide));
  EXPECT_EQ(wide->size(), (Size{1200000, 2}));
}

// Ten 20 MP progressive photographs as avatars at once: each decode keeps
// every coefficient of its picture, and together they stay within the one
// budget, every one shown.
TEST_F(PictureDecodeTest, ManyLargeProgressivePhotosDecodeWithinOneBudget) {
  const std::string photo = kstest::progressiveJPEGBytes(5472, 3648);
  DecodeMemory::resetPeak();
  std::vector<std::shared_ptr<ImageView>> views;
  for (int i = 0; i < 10; ++i)
    views.push_back(shownFrom("/large" + std::to_string(i) + ".jpg", photo, {i % 5 * 64.0, i / 5 * 64.0, 60, 60},
                              ContentMode::ScaleAspectFill));
  settleLoads();
  for (const auto& v : views) {
    ASSERT_NE(v->image(), placeholder);
    EXPECT_EQ(v->image()->size(), (Size{5472, 3648}));
  }
  EXPECT_GT(DecodeMemory::peak(), size_t{40} << 20);  // the coefficients were counted
  EXPECT_LE(DecodeMemory::peak(), kDecodeMemoryBudget);
  EXPECT_EQ(DecodeMemory::inUse(), 0u);
}

}  // namespace
