#include "kit/components/remote_image.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "kit/graphics/jpeg.h"
#include "kit/net/http_client.h"
#include "kit/views/image_view.h"
#include "server/fake_server.h"
#include "ui/image_bytes.h"
#include "ui/window_test.h"

namespace {

using namespace kit;
using kstest::FakeReply;

class RemoteImageTest : public kstest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    server = std::make_unique<kstest::FakeServer>();
    placeholder = Image::imageWithSize({10, 10}, true, 1, {});
  }
  void TearDown() override {
    settle();
    server.reset();
    WindowTest::TearDown();
  }
  void settle() {
    waitFor([] { return HttpClient::shared()->activeCount() == 0; });
    runUntilIdle();
  }
  std::optional<URL> url(const std::string& path) { return URL::withString(server->baseURL() + path); }
  FakeReply picture(const std::string& bytes) { return FakeReply::text(bytes, "image/png"); }
  std::shared_ptr<ImageView> view() { return std::make_shared<ImageView>(Rect{0, 0, 40, 40}); }

  std::unique_ptr<kstest::FakeServer> server;
  ImagePtr placeholder;
};

TEST_F(RemoteImageTest, APictureIsDownloadedOnceAndKeptInMemoryAndOnDisk) {
  server->setReply("/a.png", picture(kstest::pngBytes({120, 80}, Color::rgba(0.2, 0.6, 0.3))));
  auto first = view();
  setImageWithURL(first, url("/a.png"), placeholder);
  EXPECT_EQ(first->image(), placeholder);  // until it arrives
  settle();
  ASSERT_NE(first->image(), placeholder);
  EXPECT_EQ(first->image()->size(), (Size{120, 80}));

  auto second = view();
  setImageWithURL(second, url("/a.png"), placeholder);
  EXPECT_EQ(second->image(), first->image());  // from memory, at once
  auto loader = RemoteImageLoader::shared();
  const auto file = loader->diskCachePath(url("/a.png")->absoluteString());
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  loader->clearMemory();
  auto third = view();
  setImageWithURL(third, url("/a.png"), placeholder);
  ASSERT_NE(third->image(), placeholder);  // from disk, at once
  EXPECT_EQ(third->image()->size(), (Size{120, 80}));
  settle();
  EXPECT_EQ(server->requestsTo("/a.png").size(), 1u);
}

TEST_F(RemoteImageTest, JPEGPicturesAreRead) {
  server->setReply("/b.jpg", picture(kstest::jpegBytes({64, 48}, Color::rgba(0.9, 0.1, 0.1))));
  auto v = view();
  setImageWithURL(v, url("/b.jpg"), placeholder);
  settle();
  ASSERT_NE(v->image(), placeholder);
  EXPECT_EQ(v->image()->size(), (Size{64, 48}));
  Color corner = v->image()->pixelAt(2, 2);
  EXPECT_GT(corner.red(), 0.8);
  EXPECT_LT(corner.green(), 0.2);
}

TEST_F(RemoteImageTest, ThePlaceholderStaysWithoutAPicture) {
  const std::string jpeg = kstest::jpegBytes({64, 48}, Color::whiteColor());
  server->setReply("/missing.png", FakeReply::text("not here", "text/html", 404));
  server->setReply("/text.png", FakeReply::text("<html>hello</html>"));
  server->setReply("/cut.jpg", picture(jpeg.substr(0, jpeg.size() / 2)));
  server->setReply("/dropped.png", FakeReply::dropped());
  for (std::optional<std::string> path :
       {std::optional<std::string>{}, std::optional<std::string>{"/missing.png"},
        std::optional<std::string>{"/text.png"}, std::optional<std::string>{"/cut.jpg"},
        std::optional<std::string>{"/dropped.png"}}) {
    auto v = view();
    setImageWithURL(v, path ? url(*path) : std::nullopt, placeholder);
    settle();
    EXPECT_EQ(v->image(), placeholder) << path.value_or("(no URL)");
  }
  EXPECT_EQ(server->requestCount(), 4u);
  const auto folder = RemoteImageLoader::shared()->diskCacheFolder();
  EXPECT_TRUE(!std::filesystem::exists(folder) || std::filesystem::is_empty(folder));  // nothing kept
}

TEST_F(RemoteImageTest, AReusedViewNeverShowsTheEarlierPicture) {
  server->setReply("/slow.png", picture(kstest::pngBytes({30, 30}, Color::blackColor())).after(0.3));
  server->setReply("/fast.png", picture(kstest::pngBytes({50, 50}, Color::whiteColor())));
  auto v = view();
  setImageWithURL(v, url("/slow.png"), placeholder);
  setImageWithURL(v, url("/fast.png"), placeholder);
  settle();
  ASSERT_TRUE(v->image());
  EXPECT_EQ(v->image()->size(), (Size{50, 50}));

  auto w = view();
  setImageWithURL(w, url("/slower.png"), placeholder);
  server->setReply("/slower.png", picture(kstest::pngBytes({30, 30}, Color::blackColor())).after(0.2));
  setImageWithURL(w, std::nullopt, placeholder);  // reused for a doctor without a photograph
  settle();
  EXPECT_EQ(w->image(), placeholder);
}

TEST_F(RemoteImageTest, ViewsWaitingOnOneURLShareOneDownload) {
  server->setReply("/c.png", picture(kstest::pngBytes({20, 20}, Color::grayColor())).after(0.1));
  auto a = view(), b = view();
  setImageWithURL(a, url("/c.png"), placeholder);
  setImageWithURL(b, url("/c.png"), placeholder);
  EXPECT_EQ(RemoteImageLoader::shared()->pendingCount(), 1u);
  settle();
  EXPECT_EQ(a->image()->size(), (Size{20, 20}));
  EXPECT_EQ(b->image(), a->image());
  EXPECT_EQ(server->requestsTo("/c.png").size(), 1u);
}

TEST(JPEGInput, BadBytesGiveNothing) {
  EXPECT_FALSE(imageWithJPEGData(""));
  EXPECT_FALSE(imageWithJPEGData("\xFF\xD8\xFF\xE0garbage"));
  EXPECT_FALSE(imageWithData("GIF89a"));
}

}  // namespace
