// A page's pictures come through the remote image loader, decoded on its
// pool within the pixel budget before they reach the page worker.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kit/components/remote_image.h"
#include "kit/graphics/canvas.h"
#include "kit/views/window.h"
#include "kit/web/web_view.h"
#include "resident_memory.h"
#include "server/fake_server.h"
#include "ui/image_bytes.h"
#include "ui/window_test.h"

namespace {

using namespace kit;

class PageImagesTest : public kstest::WindowTest {};

TEST_F(PageImagesTest, PictureBombsOnAPageAreLeftOutWithLittleMemory) {
  kstest::FakeServer server;
  const std::string jpeg = kstest::largeJPEGBytes(8192, 8192);
  server.setReply("/bomb.png", kstest::FakeReply::image(kstest::largePNGBytes(10000, 10000)));
  server.setReply("/cut.jpg", kstest::FakeReply::image(jpeg.substr(0, jpeg.size() / 2), "image/jpeg"));
  server.setReply("/page.html", kstest::FakeReply::text("<body style=\"margin:0\"><img src=\"/bomb.png\">"
                                                        "<img src=\"/cut.jpg\"><p>健康资讯</p></body>"));
  server.setReply("/plain.html", kstest::FakeReply::text("<body><p>健康资讯</p></body>"));
  auto web = std::make_shared<WebView>(Rect{0, 0, 320, 300});
  window->addSubview(web);
  // What any page costs the application (its worker, its first frame) is not counted.
  web->loadRequest(*URL::withString(server.baseURL() + "/plain.html"));
  ASSERT_TRUE(waitWhileWorking([&] { return !web->isLoading(); }));
  runUntilIdle();
  kstest::resetPeakResidentBytes();
  const size_t before = kstest::residentBytes();
  web->loadRequest(*URL::withString(server.baseURL() + "/page.html"));
  ASSERT_TRUE(waitWhileWorking([&] { return !web->isLoading(); }));
  EXPECT_LT(kstest::peakResidentBytes(), before + (64u << 20));
  EXPECT_EQ(server.requestsTo("/cut.jpg").size(), 1u);
  EXPECT_LT(web->pageSize().height, 300);  // both left out
  web->removeFromSuperview();
}

// A phone photo stored in each of the eight ways a camera records, on a
// page without a size in the markup: laid out and shown upright.
TEST_F(PageImagesTest, CameraPhotosOnAPageAreShownUpright) {
  kstest::FakeServer server;
  std::string html = "<body style=\"margin:0\">";
  for (int orientation = 1; orientation <= 8; ++orientation) {
    const std::string path = "/photo" + std::to_string(orientation) + ".jpg";
    server.setReply(path, kstest::FakeReply::image(kstest::turnedJPEGBytes(48, 96, orientation), "image/jpeg"));
    html += "<img style=\"float:left\" src=\"" + path + "\">";
  }
  server.setReply("/page.html", kstest::FakeReply::text(html + "</body>"));
  auto web = std::make_shared<WebView>(Rect{0, 0, 320, 300});
  window->addSubview(web);
  web->loadRequest(*URL::withString(server.baseURL() + "/page.html"));
  ASSERT_TRUE(waitWhileWorking([&] { return !web->isLoading(); }));
  runUntilIdle();
  const ImagePtr page = snapshotView(*web, 2);
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i + 1);
    const Point at{i % 6 * 48.0, i / 6 * 96.0};
    const ImagePtr shown = Image::imageWithSize({48, 96}, true, 2, [&](Canvas& canvas) {
      canvas.drawImage(*page, {-at.x, -at.y, page->size().width, page->size().height});
    });
    EXPECT_TRUE(kstest::showsUpright(*shown));
  }
  web->removeFromSuperview();
}

// A picture without a size in the markup, laid out first in a narrow page:
// once the page widens it is decoded again for its larger box, its fine
// stripes kept rather than blurred into grey.
TEST_F(PageImagesTest, APictureIsDecodedAgainWhenItsBoxGrows) {
  kstest::FakeServer server;
  const ImagePtr stripes = Image::imageWithSize({1280, 200}, true, 1, [](Canvas& canvas) {
    canvas.fillRect({0, 0, 1280, 200}, Color::whiteColor());
    for (int x = 0; x < 1280; x += 4) canvas.fillRect({double(x), 0, 2, 200}, Color::blackColor());
  });
  server.setReply("/stripes.png", kstest::FakeReply::image(stripes->pngData()));
  server.setReply("/page.html",
                  kstest::FakeReply::text("<body style=\"margin:0\"><img src=\"/stripes.png\" style=\"width:100%\">"));
  auto web = std::make_shared<WebView>(Rect{0, 0, 160, 300});
  window->addSubview(web);
  web->loadRequest(*URL::withString(server.baseURL() + "/page.html"));
  ASSERT_TRUE(waitWhileWorking([&] { return !web->isLoading(); }));
  runUntilIdle();
  const auto contrast = [&] {
    const ImagePtr page = snapshotView(*web, 2);
    double least = 1, most = 0;
    for (int x = 100; x < 140; ++x) {
      const double v = page->pixelAt(x, 20).red();
      least = std::min(least, v), most = std::max(most, v);
    }
    return most - least;
  };
  // Shown, at the narrow page's size: the stripes averaged to grey.
  const double grey = snapshotView(*web, 2)->pixelAt(120, 20).red();
  EXPECT_GT(grey, 0.3);
  EXPECT_LT(grey, 0.7);
  EXPECT_LT(contrast(), 0.2);
  web->setFrame({0, 0, 640, 300});
  ASSERT_TRUE(waitWhileWorking([&] {
    runUntilIdle();
    return RemoteImageLoader::shared()->pendingCount() == 0 && web->pageSize().width >= 640;
  }));
  runUntilIdle();
  EXPECT_GT(contrast(), 0.8);
  web->removeFromSuperview();
}

// The picture cache keeps pictures by their decoded bytes: past its bound
// the least recently used go, and what it keeps stays within the bound.
TEST_F(PageImagesTest, ThePictureCacheKeepsWithinItsBoundInDecodedBytes) {
  kstest::FakeServer server;
  server.setDefaultReply(kstest::FakeReply::image(kstest::largePNGBytes(512, 512)));
  auto loader = RemoteImageLoader::shared();
  const size_t count = RemoteImageLoader::kMemoryLimit / (512 * 512 * 4) + 4;
  std::vector<std::string> urls;
  size_t loaded = 0, each = 0;
  for (size_t i = 0; i < count; ++i) {
    urls.push_back(server.baseURL() + "/p/" + std::to_string(i) + ".png");
    loader->loadImage(urls.back(), [&](const ImagePtr& image) {
      ASSERT_TRUE(image);
      each = size_t(image->pixelWidth()) * image->pixelHeight() * 4;
      ++loaded;
    });
    // One at a time, so the order of use is the order of the addresses.
    ASSERT_TRUE(waitWhileWorking([&] { return loaded == i + 1; }));
  }
  size_t kept = 0;
  for (const auto& url : urls) kept += loader->cachedImage(url) ? each : 0;
  EXPECT_LE(kept, RemoteImageLoader::kMemoryLimit);
  EXPECT_GT(kept + each, RemoteImageLoader::kMemoryLimit);
  EXPECT_FALSE(loader->cachedImage(urls.front()));
  EXPECT_TRUE(loader->cachedImage(urls.back()));
}

}  // namespace
