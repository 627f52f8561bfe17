#include "kit/components/remote_image.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "frames.h"
#include "kit/graphics/image_decoder.h"
#include "kit/graphics/jpeg.h"
#include "kit/net/http_client.h"
#include "kit/runtime/thread_check.h"
#include "kit/views/image_view.h"
#include "resident_memory.h"
#include "server/dead_hosts.h"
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
    waitWhileWorking(
        [] { return HttpClient::shared()->activeCount() == 0 && RemoteImageLoader::shared()->pendingCount() == 0; },
        30);
    runUntilIdle();
  }
  ImagePtr decodedOnThePool(const std::string& bytes, const ImageDecodeOptions& options = {}) {
    ImagePtr decoded;
    decodeInBackground<ImagePtr>([bytes, options] { return decodeImage(bytes, options); },
                                 [&](ImagePtr image) { decoded = image; });
    runUntilIdle();
    return decoded;
  }
  std::optional<URL> url(const std::string& path) { return URL::withString(server->baseURL() + path); }
  FakeReply picture(const std::string& bytes) { return FakeReply::text(bytes, "image/png"); }
  std::shared_ptr<ImageView> view() { return std::make_shared<ImageView>(Rect{0, 0, 40, 40}); }
  // Views showing `count` pictures of the host at `base`, added to `views`.
  void show(std::vector<std::shared_ptr<ImageView>>& views, const std::string& base, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      views.push_back(view());
      setImageWithURL(views.back(), URL::withString(base + "/p/" + std::to_string(i) + ".png"), placeholder);
    }
  }
  static bool allShown(const std::vector<std::shared_ptr<ImageView>>& views) {
    return std::all_of(views.begin(), views.end(),
                       [](const auto& v) { return state(v) == RemoteImageLoader::State::Shown; });
  }
  static RemoteImageLoader::State state(const std::shared_ptr<ImageView>& v) { return RemoteImageLoader::stateOf(*v); }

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
  EXPECT_EQ(third->image(), placeholder);  // the disk is read off the main thread
  settle();
  ASSERT_NE(third->image(), placeholder);
  EXPECT_EQ(third->image()->size(), (Size{120, 80}));
  settle();
  EXPECT_EQ(server->requestsTo("/a.png").size(), 1u);
}

// A phone camera's 50 MP photo of 25 MB, with what cameras store after
// the picture (previews of it) making up the size.
TEST_F(RemoteImageTest, ACameraPhotoOfTwentyFiveMegabytesIsShown) {
  std::string photo = kstest::largeJPEGBytes(8192, 6144);
  photo.resize(25u << 20, '\x55');  // past the end-of-image marker, where decoding stops
  server->setReply("/camera.jpg", picture(photo));
  auto v = view();
  setImageWithURL(v, url("/camera.jpg"), placeholder);
  EXPECT_EQ(state(v), RemoteImageLoader::State::Loading);
  settle();
  ASSERT_NE(v->image(), placeholder);
  EXPECT_EQ(state(v), RemoteImageLoader::State::Shown);
  EXPECT_EQ(v->image()->size(), (Size{8192, 6144}));
  EXPECT_LE(v->image()->pixelWidth(), 80);  // at the view's size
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

// Without a URL the view has no picture to wait for; when none can be had
// (the download or the decoder refuses it) it says the picture failed.
TEST_F(RemoteImageTest, ThePlaceholderStaysWithoutAPicture) {
  const std::string jpeg = kstest::jpegBytes({64, 48}, Color::whiteColor());
  std::string overCap = jpeg;
  overCap.resize(RemoteImageLoader::kMaxFileBytes + 1, '\0');
  server->setReply("/missing.png", FakeReply::text("not here", "text/html", 404));
  server->setReply("/text.png", FakeReply::text("<html>hello</html>"));
  server->setReply("/cut.jpg", picture(jpeg.substr(0, jpeg.size() / 2)));
  server->setReply("/dropped.png", FakeReply::dropped());
  server->setReply("/over-cap.jpg", picture(overCap));
  server->setReply("/bomb.png", picture(kstest::largePNGBytes(10000, 10000)));
  for (std::optional<std::string> path :
       {std::optional<std::string>{}, std::optional<std::string>{"/missing.png"},
        std::optional<std::string>{"/text.png"}, std::optional<std::string>{"/cut.jpg"},
        std::optional<std::string>{"/dropped.png"}, std::optional<std::string>{"/over-cap.jpg"},
        std::optional<std::string>{"/bomb.png"}}) {
    SCOPED_TRACE(path.value_or("(no URL)"));
    auto v = view();
    setImageWithURL(v, path ? url(*path) : std::nullopt, placeholder);
    settle();
    EXPECT_EQ(v->image(), placeholder);
    EXPECT_EQ(state(v), path ? RemoteImageLoader::State::Failed : RemoteImageLoader::State::None);
  }
  EXPECT_EQ(server->requestCount(), 6u);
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

// A picture on a content host, behind each kind of redirect.
TEST_F(RemoteImageTest, APictureBehindARedirectIsShown) {
  server->setReply("/content/d.png", picture(kstest::pngBytes({36, 24}, Color::grayColor())));
  for (int status : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(status);
    const std::string path = "/avatar" + std::to_string(status);
    FakeReply moved = FakeReply::text("", "text/html", status);
    moved.headers.emplace_back("Location", server->baseURL() + "/content/d.png");
    server->setReply(path, moved);
    auto v = view();
    setImageWithURL(v, url(path), placeholder);
    settle();
    ASSERT_NE(v->image(), placeholder);
    EXPECT_EQ(v->image()->size(), (Size{36, 24}));
  }
  EXPECT_EQ(server->requestsTo("/content/d.png").size(), 5u);
}

// A reused cell no longer waits for what it showed: its download stops,
// while one another view still waits for goes on.
TEST_F(RemoteImageTest, ADownloadNobodyWaitsForIsStopped) {
  const std::string png = kstest::pngBytes({20, 20}, Color::grayColor());
  for (const char* path : {"/left.png", "/shared.png", "/next.png"})
    server->setReply(path, picture(png).heldAs("replies"));
  auto a = view(), b = view(), c = view();
  setImageWithURL(a, url("/left.png"), placeholder);
  setImageWithURL(b, url("/shared.png"), placeholder);
  setImageWithURL(c, url("/shared.png"), placeholder);
  ASSERT_TRUE(waitFor([&] { return server->requestCount() == 2; }));
  setImageWithURL(a, url("/next.png"), placeholder);
  setImageWithURL(b, std::nullopt, placeholder);
  EXPECT_EQ(RemoteImageLoader::shared()->pendingCount(), 2u);
  // The left picture's transfer ends without its reply.
  EXPECT_TRUE(waitFor([] { return HttpClient::shared()->activeCount() == 2; }));
  server->release("replies");
  settle();
  EXPECT_EQ(a->image()->size(), (Size{20, 20}));
  EXPECT_EQ(b->image(), placeholder);
  EXPECT_EQ(c->image()->size(), (Size{20, 20}));
  EXPECT_EQ(server->requestsTo("/shared.png").size(), 1u);
}

// Pictures asked for together load a few at a time from each host: each
// host sees at most its share at once, and all of it.
TEST_F(RemoteImageTest, ManyPicturesLoadAFewAtATimeFromEachHost) {
  kstest::FakeServer second;
  std::vector<kstest::FakeServer*> hosts = {server.get(), &second};
  for (auto* host : hosts) host->setDefaultReply(picture(kstest::pngBytes({8, 8}, Color::grayColor())).heldAs("p"));
  std::vector<std::shared_ptr<ImageView>> views;
  for (int i = 0; i < 40; ++i) {
    views.push_back(view());
    const std::string base = hosts[i % 2]->baseURL();
    setImageWithURL(views.back(), URL::withString(base + "/p/" + std::to_string(i) + ".png"), placeholder);
  }
  auto loader = RemoteImageLoader::shared();
  EXPECT_EQ(loader->pendingCount(), 40u);
  EXPECT_EQ(loader->loadingCount(), 2 * RemoteImageLoader::kMaxLoadsPerHost);
  for (auto* host : hosts)
    ASSERT_TRUE(waitFor([&] { return host->requestCount() == RemoteImageLoader::kMaxLoadsPerHost; }));
  for (auto* host : hosts) host->release("p");
  settle();
  for (const auto& v : views) EXPECT_EQ(v->image()->size(), (Size{8, 8}));
  for (auto* host : hosts) {
    EXPECT_EQ(host->requestCount(), 20u);
    EXPECT_EQ(host->mostAtOnce(), RemoteImageLoader::kMaxLoadsPerHost);
  }
}

// Two hosts that never answer (one takes connections and is silent, one
// takes none) hold only their own pictures: a healthy host's are shown
// while theirs still wait, and the one that takes no connection fails its
// pictures long before the others' whole time-out.
TEST_F(RemoteImageTest, HostsThatNeverAnswerDelayOnlyTheirOwnPictures) {
  kstest::SilentHost silent;
  kstest::UnreachableHost unreachable;
  server->setDefaultReply(picture(kstest::pngBytes({8, 8}, Color::grayColor())));
  const auto show = [&](const std::string& base, int count) {
    std::vector<std::shared_ptr<ImageView>> views;
    for (int i = 0; i < count; ++i) {
      views.push_back(view());
      setImageWithURL(views.back(), URL::withString(base + "/p/" + std::to_string(i) + ".png"), placeholder);
    }
    return views;
  };
  const auto all = [](const std::vector<std::shared_ptr<ImageView>>& views, RemoteImageLoader::State s) {
    return std::all_of(views.begin(), views.end(), [s](const auto& v) { return state(v) == s; });
  };
  const auto silentViews = show(silent.baseURL(), 3), unreachableViews = show(unreachable.baseURL(), 3);
  const auto healthy = show(server->baseURL(), 5);
  // Bounded only so that a fault fails instead of hanging.
  ASSERT_TRUE(waitFor([&] { return all(healthy, RemoteImageLoader::State::Shown); }, 120));
  for (const auto& v : healthy) EXPECT_EQ(v->image()->size(), (Size{8, 8}));
  EXPECT_TRUE(all(silentViews, RemoteImageLoader::State::Loading));
  ASSERT_TRUE(waitFor([&] { return all(unreachableViews, RemoteImageLoader::State::Failed); }, 120));
  EXPECT_TRUE(all(silentViews, RemoteImageLoader::State::Loading));
  EXPECT_EQ(silent.connections(), 3u);
  for (const auto& v : silentViews) setImageWithURL(v, std::nullopt, placeholder);  // their downloads stop
}

// Any number of hosts that take connections and never answer, each asked
// for a host's share of pictures: they are asked apart from the shared
// total, leave their pool once they have not answered for a few seconds,
// and a healthy host's pictures are shown while theirs still wait, each
// keeping its host's place.
TEST_F(RemoteImageTest, NoNumberOfHostsThatNeverAnswerHoldsAHealthyHostsPictures) {
  const size_t hostsFillingTheTotal = RemoteImageLoader::kMaxLoads / RemoteImageLoader::kMaxLoadsPerHost;
  std::vector<std::unique_ptr<kstest::SilentHost>> silent;
  for (size_t i = 0; i < hostsFillingTheTotal; ++i) silent.push_back(std::make_unique<kstest::SilentHost>("127.0.0.1"));
  server->setDefaultReply(picture(kstest::pngBytes({8, 8}, Color::grayColor())));
  std::vector<std::shared_ptr<ImageView>> silentViews, healthy;
  for (const auto& host : silent) show(silentViews, host->baseURL(), RemoteImageLoader::kMaxLoadsPerHost + 1);
  show(healthy, server->baseURL(), 5);
  const auto connections = [&] {
    size_t n = 0;
    for (const auto& host : silent) n += host->connections();
    return n;
  };
  auto loader = RemoteImageLoader::shared();
  ASSERT_TRUE(waitFor([&] { return connections() == RemoteImageLoader::kMaxLoads; }));
  fastForwardBy(RemoteImageLoader::kAnswerSeconds);
  // Bounded only so that a fault fails instead of hanging.
  ASSERT_TRUE(waitFor([&] { return allShown(healthy); }, 120));
  for (const auto& v : silentViews) EXPECT_EQ(state(v), RemoteImageLoader::State::Loading);
  for (const auto& host : silent) EXPECT_EQ(host->connections(), RemoteImageLoader::kMaxLoadsPerHost);
  EXPECT_EQ(loader->loadingCount(), RemoteImageLoader::kMaxLoads);
  EXPECT_EQ(loader->countedLoadCount(), 0u);
  for (const auto& v : silentViews) setImageWithURL(v, std::nullopt, placeholder);  // their downloads stop
}

// Hosts that trickle a few bytes a second, each asked for more than its
// share of pictures, fill the shared total with their answers; once they
// have sent too little for a few seconds they leave it (keeping their
// hosts' places), and a healthy host's pictures are shown meanwhile.
TEST_F(RemoteImageTest, NoNumberOfTricklingHostsHoldsAHealthyHostsPictures) {
  const size_t hostsFillingTheTotal = RemoteImageLoader::kMaxLoads / RemoteImageLoader::kMaxLoadsPerHost;
  FakeReply trickle = picture(kstest::pngBytes({8, 8}, Color::grayColor()));
  trickle.pieceSeconds = 1;
  trickle.pieceBytes = 2;
  std::vector<std::unique_ptr<kstest::FakeServer>> trickling;
  for (size_t i = 0; i < hostsFillingTheTotal; ++i) {
    trickling.push_back(std::make_unique<kstest::FakeServer>());
    trickling.back()->setDefaultReply(trickle);
  }
  server->setDefaultReply(picture(kstest::pngBytes({8, 8}, Color::grayColor())));
  std::vector<std::shared_ptr<ImageView>> slow, healthy;
  for (const auto& host : trickling) show(slow, host->baseURL(), RemoteImageLoader::kMaxLoadsPerHost + 1);
  show(healthy, server->baseURL(), 5);
  const auto requests = [&] {
    size_t n = 0;
    for (const auto& host : trickling) n += host->requestCount();
    return n;
  };
  ASSERT_TRUE(waitFor([&] { return requests() == RemoteImageLoader::kMaxLoads; }));
  fastForwardBy(RemoteImageLoader::kAnswerSeconds);
  // Bounded only so that a fault fails instead of hanging.
  ASSERT_TRUE(waitFor([&] { return allShown(healthy); }, 60));
  for (const auto& v : slow) EXPECT_EQ(state(v), RemoteImageLoader::State::Loading);
  for (const auto& host : trickling) EXPECT_EQ(host->requestCount(), RemoteImageLoader::kMaxLoadsPerHost);
  auto loader = RemoteImageLoader::shared();
  EXPECT_EQ(loader->loadingCount(), RemoteImageLoader::kMaxLoads);
  EXPECT_EQ(loader->countedLoadCount(), 0u);
  for (const auto& v : slow) setImageWithURL(v, std::nullopt, placeholder);  // their downloads stop
}

// However many hosts that never answer, or answer late, are asked first,
// each for more than its share of pictures: a healthy host's pictures are
// asked for at once and shown with no answer bound passing, since hosts
// not heard from are asked in a pool apart from the places of hosts that
// answer, each one's first at once; the late hosts' pictures are shown
// once they answer.
TEST_F(RemoteImageTest, HealthyPicturesShowWithinOneAnswerBoundBehindAnyNumberOfHostsNotAnswering) {
  struct Case {
    size_t hosts;
    bool late;  // answers once released, else never
  };
  for (const Case& c : {Case{3, false}, Case{16, false}, Case{32, false}, Case{16, true}}) {
    SCOPED_TRACE(testing::Message() << c.hosts << (c.late ? " late" : " silent") << " hosts");
    auto loader = RemoteImageLoader::shared();
    loader->setStallSeconds(120);  // none is found silent meanwhile
    std::vector<std::unique_ptr<kstest::SilentHost>> silent;
    std::vector<std::unique_ptr<kstest::FakeServer>> late;
    std::vector<std::shared_ptr<ImageView>> waiting, healthy;
    for (size_t h = 0; h < c.hosts; ++h) {
      std::string base;
      if (c.late) {
        late.push_back(std::make_unique<kstest::FakeServer>());
        late.back()->setDefaultReply(picture(kstest::pngBytes({8, 8}, Color::grayColor())).heldAs("late"));
        base = late.back()->baseURL();
      } else {
        silent.push_back(std::make_unique<kstest::SilentHost>("127.0.0.1"));
        base = silent.back()->baseURL();
      }
      show(waiting, base + "/case" + std::to_string(c.hosts), RemoteImageLoader::kMaxLoadsPerHost + 1);
    }
    kstest::FakeServer server;
    server.setDefaultReply(picture(kstest::pngBytes({8, 8}, Color::grayColor())));
    show(healthy, server.baseURL(), 5);
    // The virtual clock stands: no answer bound passes. Bounded only so
    // that a fault fails instead of hanging.
    ASSERT_TRUE(waitFor([&] { return allShown(healthy); }, 30));
    for (const auto& v : waiting) EXPECT_EQ(state(v), RemoteImageLoader::State::Loading);
    if (c.late) {
      fastForwardBy(RemoteImageLoader::kAnswerSeconds);  // they are late
      for (const auto& host : late) host->release("late");
      ASSERT_TRUE(waitFor([&] { return allShown(waiting); }, 120));
    }
    for (const auto& v : waiting) setImageWithURL(v, std::nullopt, placeholder);  // their downloads stop
    settle();
  }
}

// Hosts that answer in time and then send a span's bytes (above the rate
// floor: 1.5 KB and 5 KB a second) of bodies that take minutes hold every
// place; past the answer bound they give them to the pictures of a host
// that answers waiting for one, and go on outside the count, shown once
// their bytes come. A body that ends within the next span at its pace, or one no
// picture waits behind, keeps its place.
TEST_F(RemoteImageTest, SlowBodiesPastTheAnswerBoundGiveTheirPlacesToPicturesThatWait) {
  struct Case {
    const char* name;
    size_t bodyBytes;
    size_t spanBytes;   // what each sent over the first span
    bool healthyWaits;  // a healthy host's pictures wait for a place
    bool yield;
  };
  const size_t span = size_t(RemoteImageLoader::kAnswerSeconds);
  const Case cases[] = {
      {"1.5 KB/s", 300 * 1024, 1536 * span, true, true},
      {"5 KB/s", 300 * 1024, 5120 * span, true, true},
      {"nearly done", 8 * 1024, 7 * 1024, true, false},
      {"no picture waits", 300 * 1024, 64 * 1024, false, false},
  };
  const size_t hostsFillingTheTotal = RemoteImageLoader::kMaxLoads / RemoteImageLoader::kMaxLoadsPerHost;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    std::string photo = kstest::jpegBytes({64, 48}, Color::grayColor());
    photo.resize(c.bodyBytes, '\0');  // past the end-of-image marker, where decoding stops
    auto loader = RemoteImageLoader::shared();
    loader->setStallSeconds(120);
    ASSERT_TRUE(waitFor([&] { return loader->heldBytes() == 0; }));  // the last case's bodies gone
    // The healthy host answered a picture before: its pictures take places.
    kstest::FakeServer healthyServer;
    healthyServer.setDefaultReply(picture(kstest::pngBytes({8, 8}, Color::grayColor())));
    std::vector<std::shared_ptr<ImageView>> first;
    show(first, healthyServer.baseURL() + "/first", 1);
    ASSERT_TRUE(waitFor([&] { return allShown(first); }));
    FakeReply slow = picture(photo).restAs("rest");
    slow.pieceBytes = c.spanBytes;
    std::vector<std::unique_ptr<kstest::FakeServer>> slowHosts;
    std::vector<std::shared_ptr<ImageView>> slowViews, healthy;
    for (size_t h = 0; h < hostsFillingTheTotal; ++h) {
      slowHosts.push_back(std::make_unique<kstest::FakeServer>());
      slowHosts.back()->setDefaultReply(slow);
      show(slowViews, slowHosts.back()->baseURL() + "/case" + std::to_string(i), RemoteImageLoader::kMaxLoadsPerHost);
    }
    // Every body began: its length taken, its span's bytes come.
    ASSERT_TRUE(waitFor([&] { return loader->bodyBudget()->held() == slowViews.size() * photo.size(); }, 60));
    EXPECT_EQ(loader->countedLoadCount(), RemoteImageLoader::kMaxLoads);
    if (c.healthyWaits) show(healthy, healthyServer.baseURL() + "/case" + std::to_string(i), 5);
    fastForwardBy(RemoteImageLoader::kAnswerSeconds);
    if (c.yield) {
      // Bounded only so that a fault fails instead of hanging.
      ASSERT_TRUE(waitFor([&] { return allShown(healthy); }, 30));
      // As many gave their places as pictures waited for one.
      EXPECT_EQ(loader->countedLoadCount(), RemoteImageLoader::kMaxLoads - healthy.size());
      for (const auto& v : slowViews) EXPECT_EQ(state(v), RemoteImageLoader::State::Loading);
    } else {
      runUntilIdle();
      EXPECT_EQ(loader->countedLoadCount(), RemoteImageLoader::kMaxLoads);
      for (const auto& v : slowViews) EXPECT_EQ(state(v), RemoteImageLoader::State::Loading);
    }
    for (const auto& host : slowHosts) host->release("rest");
    ASSERT_TRUE(waitFor([&] { return allShown(slowViews) && allShown(healthy); }, 120));
    settle();
  }
}

// A picture sent without a length that grows past the room kept for small
// bodies while the rest of the budget is full ends, and is asked again
// once room comes, and shown.
TEST_F(RemoteImageTest, APictureWithoutALengthThatFoundNoRoomIsAskedAgainOnceRoomComes) {
  auto loader = RemoteImageLoader::shared();
  auto budget = std::make_shared<ByteBudget>(8u << 20);
  loader->setBodyBudget(budget);
  std::string photo = kstest::jpegBytes({64, 48}, Color::grayColor());
  photo.resize(loader->smallBodyBudget()->limit() / RemoteImageLoader::kMaxLoads + 1, '\0');
  FakeReply unsized = picture(photo);
  unsized.chunked = true;
  server->setDefaultReply(unsized);
  auto common = loader->commonBodyBudget();
  ASSERT_TRUE(common->tryTake(common->limit()));  // larger bodies hold it all
  std::vector<std::shared_ptr<ImageView>> views;
  show(views, server->baseURL(), 1);
  // Bounded only so that a fault fails instead of hanging.
  ASSERT_TRUE(waitFor([&] { return server->requestCount() == 1 && common->refusals() > 0; }, 60));
  runUntilIdle();
  EXPECT_EQ(state(views[0]), RemoteImageLoader::State::Loading);
  common->give(common->limit());
  ASSERT_TRUE(waitFor([&] { return state(views[0]) != RemoteImageLoader::State::Loading; }, 60));
  EXPECT_EQ(state(views[0]), RemoteImageLoader::State::Shown);
  EXPECT_EQ(server->requestCount(), 2u);
}

// Hosts that answer just after the answer bound, each with a host's share
// of large pictures: their loads leave the shared total, yet what their
// bodies hold (coming, and waiting for their decodes) stays within the
// byte budget, and every picture is shown.
TEST_F(RemoteImageTest, HostsAnsweringLateWithLargeBodiesHoldNoMoreThanTheBudget) {
  auto loader = RemoteImageLoader::shared();
  auto budget = std::make_shared<ByteBudget>(6u << 20);
  loader->setBodyBudget(budget);
  // Asking every host takes a while on a busy machine: the first asked
  // must not stall meanwhile, which is not what this test is about.
  loader->setStallSeconds(120);
  std::string photo = kstest::jpegBytes({64, 48}, Color::grayColor());
  photo.resize(2u << 20, '\0');  // past the end-of-image marker, where decoding stops
  std::vector<std::unique_ptr<kstest::FakeServer>> late;
  std::vector<std::shared_ptr<ImageView>> views;
  for (int h = 0; h < 8; ++h) {
    late.push_back(std::make_unique<kstest::FakeServer>());
    late.back()->setDefaultReply(picture(photo).heldAs("late"));
    for (size_t i = 0; i < RemoteImageLoader::kMaxLoadsPerHost; ++i) {
      views.push_back(view());
      setImageWithURL(views.back(), URL::withString(late.back()->baseURL() + "/p/" + std::to_string(i) + ".jpg"),
                      placeholder);
    }
  }
  const auto requests = [&] {
    size_t n = 0;
    for (const auto& host : late) n += host->requestCount();
    return n;
  };
  // Each time the loads under way have gone unanswered for the bound, more start.
  ASSERT_TRUE(waitFor([&] { return requests() > 0; }));
  while (requests() < views.size()) {
    const size_t asked = requests();
    fastForwardBy(RemoteImageLoader::kAnswerSeconds);
    ASSERT_TRUE(waitFor([&] { return requests() > asked; }));
  }
  fastForwardBy(RemoteImageLoader::kAnswerSeconds);
  EXPECT_EQ(loader->countedLoadCount(), 0u);
  size_t mostBodies = 0;
  for (const auto& host : late) host->release("late");
  // Bounded only so that a fault fails instead of hanging.
  ASSERT_TRUE(waitFor(
      [&] {
        mostBodies = std::max(mostBodies, loader->bodyBytes());
        return std::none_of(views.begin(), views.end(),
                            [](const auto& v) { return state(v) == RemoteImageLoader::State::Loading; });
      },
      120));
  for (const auto& v : views) EXPECT_EQ(state(v), RemoteImageLoader::State::Shown);
  EXPECT_LE(budget->peak(), budget->limit());
  EXPECT_LE(mostBodies, budget->limit());
  EXPECT_GE(budget->peak(), photo.size());  // the bodies were held in it
  // The last share goes back when its decode lets go of the bytes, on the
  // decoding thread, after the picture is shown.
  EXPECT_TRUE(waitFor([&] { return loader->heldBytes() == 0; })) << loader->heldBytes();
}

// Hosts that answer late with large bodies, sent slowly enough to hold
// their shares, fill what late bodies may hold; the rest wait for room. A
// healthy host's pictures still find room and are shown meanwhile.
TEST_F(RemoteImageTest, AHealthyHostsPicturesShowWhileLateHostsBodiesFillTheBudget) {
  auto loader = RemoteImageLoader::shared();
  auto budget = std::make_shared<ByteBudget>(6u << 20);
  loader->setBodyBudget(budget);
  loader->setStallSeconds(120);  // the held bodies do not stall out meanwhile
  std::string photo = kstest::jpegBytes({64, 48}, Color::grayColor());
  photo.resize(2u << 20, '\0');
  const size_t hostsFillingTheTotal = RemoteImageLoader::kMaxLoads / RemoteImageLoader::kMaxLoadsPerHost;
  std::vector<std::unique_ptr<kstest::FakeServer>> late;
  std::vector<std::shared_ptr<ImageView>> lateViews, healthy;
  for (size_t h = 0; h < hostsFillingTheTotal; ++h) {
    late.push_back(std::make_unique<kstest::FakeServer>());
    late.back()->setDefaultReply(picture(photo).heldAs("late").cutAs("cut"));
    show(lateViews, late.back()->baseURL(), RemoteImageLoader::kMaxLoadsPerHost);
  }
  const auto requests = [&] {
    size_t n = 0;
    for (const auto& host : late) n += host->requestCount();
    return n;
  };
  ASSERT_TRUE(waitFor([&] { return requests() == RemoteImageLoader::kMaxLoads; }));
  fastForwardBy(RemoteImageLoader::kAnswerSeconds);
  EXPECT_EQ(loader->countedLoadCount(), 0u);
  for (const auto& host : late) host->release("late");
  // Bounded only so that a fault fails instead of hanging.
  ASSERT_TRUE(waitFor(
      [&] {
        return loader->heldBytes() >= photo.size() && budget->refusals() + loader->lateBodyBudget()->refusals() > 0;
      },
      120));
  server->setDefaultReply(picture(kstest::pngBytes({8, 8}, Color::grayColor())));
  show(healthy, server->baseURL(), 5);
  ASSERT_TRUE(waitFor([&] { return allShown(healthy); }, 60));
  for (const auto& v : lateViews) EXPECT_EQ(state(v), RemoteImageLoader::State::Loading);
  EXPECT_GE(loader->lateBodyBudget()->peak(), photo.size());
  EXPECT_LE(loader->lateBodyBudget()->peak(), budget->limit() / 2);
  EXPECT_LE(budget->peak(), budget->limit());
  for (const auto& v : lateViews) setImageWithURL(v, std::nullopt, placeholder);  // their downloads stop
}

// Hosts that answer in time with large bodies that then stall, or come
// steadily for minutes, hold all the room larger bodies may take, and
// more wait for it; a healthy host's small pictures find room kept for
// them and are shown meanwhile, no answer bound having passed.
TEST_F(RemoteImageTest, LargeBodiesAnsweredInTimeLeaveRoomForAHealthyHostsPictures) {
  std::string photo = kstest::jpegBytes({64, 48}, Color::grayColor());
  photo.resize(2u << 20, '\0');  // past the end-of-image marker, where decoding stops
  FakeReply steady = picture(photo);
  steady.pieceSeconds = 0.5;
  steady.pieceBytes = 8 * 1024;  // 16 KB a second: the photo in two minutes, above every rate floor
  steady.sized = true;
  const struct Case {
    const char* name;
    FakeReply reply;
  } cases[] = {{"its length and a piece, then nothing", picture(photo).cutAs("cut")}, {"steadily", steady}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    auto loader = RemoteImageLoader::shared();
    // Room for three of the six large bodies where larger pictures go.
    auto budget = std::make_shared<ByteBudget>(10u << 20);
    loader->setBodyBudget(budget);
    loader->setStallSeconds(120);  // the held bodies do not stall out meanwhile
    std::vector<std::unique_ptr<kstest::FakeServer>> large;
    std::vector<std::shared_ptr<ImageView>> largeViews, healthy;
    for (int h = 0; h < 3; ++h) {
      large.push_back(std::make_unique<kstest::FakeServer>());
      large.back()->setDefaultReply(c.reply);
      show(largeViews, large.back()->baseURL(), 2);
    }
    // Bounded only so that a fault fails instead of hanging.
    ASSERT_TRUE(waitFor(
        [&] {
          return loader->heldBytes() >= 3 * photo.size() &&
                 budget->refusals() + loader->commonBodyBudget()->refusals() > 0;
        },
        120));
    server->setDefaultReply(picture(kstest::pngBytes({8, 8}, Color::grayColor())));
    show(healthy, server->baseURL() + "/case" + std::to_string(i), 5);
    ASSERT_TRUE(waitFor([&] { return allShown(healthy); }, 60));
    // None left the total (or the pool, where one not yet answered is).
    EXPECT_EQ(loader->countedLoadCount() + loader->probeLoadCount(), largeViews.size());
    for (const auto& v : largeViews) EXPECT_EQ(state(v), RemoteImageLoader::State::Loading);
    EXPECT_GT(loader->smallBodyBudget()->peak(), 0u);
    EXPECT_LE(loader->smallBodyBudget()->peak(), loader->smallBodyBudget()->limit());
    EXPECT_LE(budget->peak(), budget->limit());
    for (const auto& v : largeViews) setImageWithURL(v, std::nullopt, placeholder);  // their downloads stop
    for (const auto& host : large) host->release("cut");
    settle();
  }
}

// Small bodies answered in time that then stall hold room kept for small
// bodies only while their loads are in the shared total: once a load
// leaves it, its body's share moves to the part late loads share.
TEST_F(RemoteImageTest, ALoadLeavingTheTotalKeepsNoneOfTheRoomForSmallBodies) {
  auto loader = RemoteImageLoader::shared();
  loader->setStallSeconds(120);
  std::string photo = kstest::jpegBytes({64, 48}, Color::grayColor());
  photo.resize(RemoteImageLoader::kSmallBodyBytes / 2, '\0');
  const size_t hostsFillingTheTotal = RemoteImageLoader::kMaxLoads / RemoteImageLoader::kMaxLoadsPerHost;
  std::vector<std::unique_ptr<kstest::FakeServer>> stalling;
  std::vector<std::shared_ptr<ImageView>> views;
  for (size_t h = 0; h < hostsFillingTheTotal; ++h) {
    stalling.push_back(std::make_unique<kstest::FakeServer>());
    stalling.back()->setDefaultReply(picture(photo).cutAs("cut"));
    show(views, stalling.back()->baseURL(), RemoteImageLoader::kMaxLoadsPerHost);
  }
  const size_t held = views.size() * photo.size();
  ASSERT_TRUE(waitFor([&] { return loader->smallBodyBudget()->held() == held; }, 120));
  // Their first pieces came within a span or two; nothing after them.
  for (int span = 0; span < 5 && loader->countedLoadCount() > 0; ++span)
    fastForwardBy(RemoteImageLoader::kAnswerSeconds);
  EXPECT_EQ(loader->countedLoadCount(), 0u);
  ASSERT_TRUE(waitFor([&] { return loader->smallBodyBudget()->held() == 0; }));
  EXPECT_EQ(loader->lateBodyBudget()->held(), held);
  EXPECT_EQ(loader->heldBytes(), held);
  for (const auto& v : views) EXPECT_EQ(state(v), RemoteImageLoader::State::Loading);
  for (const auto& v : views) setImageWithURL(v, std::nullopt, placeholder);  // their downloads stop
  for (const auto& host : stalling) host->release("cut");
}

// Probes of hosts found silent count apart from the shared total, a few at
// a time: however many such hosts a list names, a healthy host's pictures
// are asked for at once, no answer bound having passed.
TEST_F(RemoteImageTest, ProbesOfHostsFoundSilentTakeNoPlaceOfAHealthyHost) {
  auto loader = RemoteImageLoader::shared();
  std::vector<std::unique_ptr<kstest::SilentHost>> silent;
  std::vector<std::shared_ptr<ImageView>> first, probes, healthy;
  for (size_t i = 0; i < RemoteImageLoader::kMaxLoads + 2; ++i) {
    silent.push_back(std::make_unique<kstest::SilentHost>("127.0.0.1"));
    show(first, silent.back()->baseURL() + "/first", 1);
  }
  // Each is found silent: its first picture gets no answer within the
  // stall bound, made short for it.
  loader->setStallSeconds(1);
  ASSERT_TRUE(waitFor(
      [&] {
        return std::none_of(first.begin(), first.end(),
                            [](const auto& v) { return state(v) == RemoteImageLoader::State::Loading; });
      },
      120));  // only a hang
  for (const auto& host : silent) ASSERT_TRUE(loader->hostSilent(RemoteImageLoader::hostOf(host->baseURL())));
  loader->setStallSeconds(120);  // the probes wait while the healthy pictures come
  for (const auto& host : silent) show(probes, host->baseURL() + "/again", 1);
  server->setDefaultReply(picture(kstest::pngBytes({8, 8}, Color::grayColor())));
  show(healthy, server->baseURL(), 5);
  // Bounded only so that a fault fails instead of hanging.
  ASSERT_TRUE(waitFor([&] { return allShown(healthy); }, 60));
  EXPECT_EQ(loader->probeLoadCount(), probes.size());
  EXPECT_EQ(loader->loadingCount(), probes.size());
  EXPECT_EQ(loader->pendingCount(), probes.size());
  for (const auto& v : probes) EXPECT_EQ(state(v), RemoteImageLoader::State::Loading);
  for (const auto& v : probes) setImageWithURL(v, std::nullopt, placeholder);  // their downloads stop
}

// A picture whose transfer waited for room while its host gave up on it
// and cut the connection is asked again, with its room taken first, and
// shown; its host is not taken for silent.
TEST_F(RemoteImageTest, APictureCutWhileItWaitedForRoomIsAskedAgainAndShown) {
  auto loader = RemoteImageLoader::shared();
  auto budget = std::make_shared<ByteBudget>(6u << 20);
  loader->setBodyBudget(budget);
  std::string photo = kstest::jpegBytes({64, 48}, Color::grayColor());
  photo.resize(1u << 20, '\0');
  server->enqueue("/p.jpg", picture(photo).cutAs("cut"));
  server->setReply("/p.jpg", picture(photo));
  ASSERT_TRUE(budget->tryTake(budget->limit()));  // other bodies hold it all
  auto v = view();
  setImageWithURL(v, url("/p.jpg"), placeholder);
  ASSERT_TRUE(waitFor([&] { return budget->refusals() > 0; }));  // waiting for room
  server->release("cut");
  budget->give(budget->limit());
  ASSERT_TRUE(waitFor([&] { return state(v) != RemoteImageLoader::State::Loading; }, 120));  // only a hang
  EXPECT_EQ(state(v), RemoteImageLoader::State::Shown);
  EXPECT_EQ(server->requestCount(), 2u);
  EXPECT_FALSE(loader->hostSilent(RemoteImageLoader::hostOf(server->baseURL())));
  EXPECT_TRUE(waitFor([&] { return loader->heldBytes() == 0; })) << loader->heldBytes();
}

// A connection reset or an empty reply fails only that try: the picture is
// asked for again, and the host's other pictures are asked for as ever.
TEST_F(RemoteImageTest, AHostThatResetsAConnectionShowsEveryPicture) {
  kstest::ResettingHost host(1, kstest::pngBytes({8, 8}, Color::grayColor()));
  std::vector<std::shared_ptr<ImageView>> views;
  for (int i = 0; i < 4; ++i) {
    views.push_back(view());
    setImageWithURL(views.back(), URL::withString(host.baseURL() + "/p/" + std::to_string(i) + ".png"), placeholder);
  }
  ASSERT_TRUE(waitFor([&] {
    return std::none_of(views.begin(), views.end(),
                        [](const auto& v) { return state(v) == RemoteImageLoader::State::Loading; });
  }));
  for (const auto& v : views) EXPECT_EQ(state(v), RemoteImageLoader::State::Shown);
  EXPECT_EQ(host.resets(), 1u);
  EXPECT_FALSE(RemoteImageLoader::shared()->hostSilent(RemoteImageLoader::hostOf(host.baseURL())));
}

// A host is silent once it gave no answer within the bounds, and no longer
// once it answers anything.
TEST_F(RemoteImageTest, AHostIsSilentAfterNoAnswerAndForgottenAtItsNextAnswer) {
  auto loader = RemoteImageLoader::shared();
  loader->setStallSeconds(1);
  server->setReply("/never.png", picture(kstest::pngBytes({8, 8}, Color::grayColor())).heldAs("never"));
  server->setReply("/now.png", picture(kstest::pngBytes({8, 8}, Color::grayColor())));
  const std::string host = RemoteImageLoader::hostOf(server->baseURL());
  const auto load = [&](const std::string& path) {
    auto v = view();
    setImageWithURL(v, url(path), placeholder);
    EXPECT_TRUE(waitFor([&] { return state(v) != RemoteImageLoader::State::Loading; }, 120));  // only a hang
    return state(v);
  };
  EXPECT_FALSE(loader->hostSilent(host));
  EXPECT_EQ(load("/never.png"), RemoteImageLoader::State::Failed);
  EXPECT_TRUE(loader->hostSilent(host));
  EXPECT_EQ(load("/now.png"), RemoteImageLoader::State::Shown);
  EXPECT_FALSE(loader->hostSilent(host));
  server->release("never");
}

// A host found silent that then refuses connections is there: the picture
// fails at once, and the host is no longer silent (its pictures are asked
// for as any host's).
TEST_F(RemoteImageTest, AHostFoundSilentThatRefusesIsNoLongerSilent) {
  auto loader = RemoteImageLoader::shared();
  loader->setStallSeconds(1);
  auto silent = std::make_unique<kstest::SilentHost>("127.0.0.1");
  const std::string base = silent->baseURL(), host = RemoteImageLoader::hostOf(base);
  const auto load = [&](const std::string& path) {
    auto v = view();
    setImageWithURL(v, URL::withString(base + path), placeholder);
    EXPECT_TRUE(waitFor([&] { return state(v) != RemoteImageLoader::State::Loading; }, 120));  // only a hang
    return state(v);
  };
  EXPECT_EQ(load("/never.png"), RemoteImageLoader::State::Failed);
  ASSERT_TRUE(loader->hostSilent(host));
  silent.reset();  // nothing listens there now
  EXPECT_EQ(load("/refused.png"), RemoteImageLoader::State::Failed);
  EXPECT_FALSE(loader->hostSilent(host));
}

// A picture read from the disk cache holds its bytes in the byte budget
// from before they are read, as a download does: while the budget has no
// room for them the read waits, holding nothing, and once room comes the
// picture is read and shown (not downloaded again); its share goes back
// when its decode lets go of the bytes.
TEST_F(RemoteImageTest, ACachedPictureHoldsItsBytesInTheBudgetAndWaitsForRoom) {
  auto loader = RemoteImageLoader::shared();
  std::string photo = kstest::jpegBytes({64, 48}, Color::grayColor());
  photo.resize(1u << 20, '\0');  // past the end-of-image marker, where decoding stops
  server->setReply("/a.jpg", picture(photo));
  auto first = view();
  setImageWithURL(first, url("/a.jpg"), placeholder);
  settle();
  ASSERT_EQ(state(first), RemoteImageLoader::State::Shown);
  loader->clearMemory();
  auto budget = std::make_shared<ByteBudget>(2u << 20);
  loader->setBodyBudget(budget);
  const size_t others = budget->limit() - photo.size();
  ASSERT_TRUE(budget->tryTake(others + 1));  // one byte short of the file's room
  auto second = view();
  setImageWithURL(second, url("/a.jpg"), placeholder);
  runUntilIdle();  // the read found no room
  EXPECT_EQ(state(second), RemoteImageLoader::State::Loading);
  EXPECT_EQ(loader->heldBytes(), others + 1);
  EXPECT_EQ(loader->loadingCount(), 1u);
  // Other pictures come meanwhile, within the room there is.
  server->setReply("/small.png", picture(kstest::pngBytes({8, 8}, Color::grayColor())));
  auto other = view();
  setImageWithURL(other, url("/small.png"), placeholder);
  ASSERT_TRUE(waitFor([&] { return state(other) == RemoteImageLoader::State::Shown; }));
  EXPECT_EQ(state(second), RemoteImageLoader::State::Loading);
  budget->give(1);
  // Bounded only so that a fault fails instead of hanging.
  ASSERT_TRUE(waitFor([&] { return state(second) != RemoteImageLoader::State::Loading; }, 120));
  EXPECT_EQ(state(second), RemoteImageLoader::State::Shown);
  EXPECT_EQ(budget->peak(), budget->limit());  // the file's bytes were held in it
  EXPECT_TRUE(waitFor([&] { return loader->heldBytes() == others; })) << loader->heldBytes();
  settle();
  EXPECT_EQ(server->requestsTo("/a.jpg").size(), 1u);
}

// Downloads end when no byte came for the stall bound, not after a fixed
// time: a photo of megabytes sent slowly but steadily for longer than the
// bound is shown; a host that takes the connection and never answers
// fails its picture.
TEST_F(RemoteImageTest, ADownloadThatMovesIsShownAndOneThatStallsFails) {
  kstest::SilentHost silent("127.0.0.1");
  std::string photo = kstest::largeJPEGBytes(1600, 1200);
  photo.resize(2u << 20, '\0');  // past the end-of-image marker, where decoding stops
  FakeReply steady = picture(photo);
  // 64 KB a second: the whole photo takes longer than a transfer's old
  // fixed time-out, and never stalls for the bound.
  steady.pieceSeconds = 1;
  server->setReply("/steady.jpg", steady);
  // Two bytes a second: moving, below any rate a picture could come at.
  FakeReply trickle = picture(photo.substr(0, 4096));
  trickle.pieceSeconds = 1;
  trickle.pieceBytes = 2;
  server->setReply("/trickle.jpg", trickle);
  auto loader = RemoteImageLoader::shared();
  loader->setStallSeconds(2);
  struct Case {
    std::string url;
    RemoteImageLoader::State ends;
  };
  const std::vector<Case> cases = {
      {server->baseURL() + "/steady.jpg", RemoteImageLoader::State::Shown},
      {silent.baseURL() + "/never.jpg", RemoteImageLoader::State::Failed},
      {server->baseURL() + "/trickle.jpg", RemoteImageLoader::State::Failed},
  };
  std::vector<std::shared_ptr<ImageView>> views;
  for (const auto& c : cases) {
    views.push_back(view());
    setImageWithURL(views.back(), URL::withString(c.url), placeholder);
  }
  // The silent and the trickling ones end at the stall bound while the
  // steady one moves on.
  ASSERT_TRUE(waitFor(
      [&] {
        return state(views[1]) != RemoteImageLoader::State::Loading &&
               state(views[2]) != RemoteImageLoader::State::Loading;
      },
      300));  // only a hang
  EXPECT_EQ(state(views[0]), RemoteImageLoader::State::Loading);
  ASSERT_TRUE(waitFor([&] { return state(views[0]) != RemoteImageLoader::State::Loading; }, 300));
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(state(views[i]), cases[i].ends) << cases[i].url;
  EXPECT_EQ(views[0]->image()->size(), (Size{1600, 1200}));
}

// Ten reused cells scrolled past 200 photographs of 12 MP (megabytes each,
// as cameras send them), one frame apart: what waits for the main thread,
// what is loaded at once and the bodies held stay within what the shown
// cells need, and each cell ends with its own last picture.
TEST_F(RemoteImageTest, TenReusedCellsScrolledPastTwoHundredPhotosCostWhatTheShownOnesCost) {
  std::string photo = kstest::largeJPEGBytes(4000, 3000);
  photo.resize(4u << 20, '\0');  // past the end-of-image marker, where decoding stops
  FakeReply reply = picture(photo);
  reply.chunked = true;  // the server stops sending what nobody reads any more
  server->setDefaultReply(reply);
  std::vector<std::shared_ptr<ImageView>> cells;
  for (int i = 0; i < 10; ++i) {
    auto cell = std::make_shared<ImageView>(Rect{0, i * 56.0, 320, 56});
    cell->setContentMode(ContentMode::ScaleAspectFill);
    cell->setClipsToBounds(true);
    window->addSubview(cell);
    cells.push_back(cell);
  }
  auto loader = RemoteImageLoader::shared();
  // On a busy machine the server's workers, still sending photos nobody
  // reads any more, may leave a request unanswered past the stall bound:
  // a host that stalls, which is not what this test is about.
  loader->setStallSeconds(120);
  size_t mostWaiting = 0, mostLoading = 0, mostBodyBytes = 0;
  // One frame: what arrived since the last waits on the main queue.
  const auto frame = [&] {
    const auto next = std::chrono::steady_clock::now() + std::chrono::microseconds(16667);
    mostWaiting = std::max(mostWaiting, RunLoop::main().pendingTaskCount());
    RunLoop::main().runUntilIdle();
    mostLoading = std::max(mostLoading, loader->loadingCount());
    mostBodyBytes = std::max(mostBodyBytes, loader->bodyBytes());
    std::this_thread::sleep_until(next);
  };
  const auto photoURL = [&](int n) { return url("/photo/" + std::to_string(n) + ".jpg"); };
  kstest::resetPeakResidentBytes();
  const size_t before = kstest::residentBytes();
  for (int row = 0; row < 200; row += 10) {
    for (int i = 0; i < 10; ++i) setImageWithURL(cells[i], photoURL(row + i), placeholder);
    frame();
  }
  const auto shown = [&] {
    return std::all_of(cells.begin(), cells.end(), [&](const auto& c) { return c->image() != placeholder; });
  };
  // Bounded only so that a fault fails instead of hanging.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!shown() && std::chrono::steady_clock::now() < giveUp) frame();
  const auto failed = std::count_if(cells.begin(), cells.end(),
                                    [](const auto& c) { return state(c) == RemoteImageLoader::State::Failed; });
  ASSERT_TRUE(shown()) << failed << " of the last pictures failed";
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(RemoteImageLoader::imageURLOf(*cells[i]), photoURL(190 + i)->absoluteString());
    EXPECT_EQ(cells[i]->image()->size(), (Size{4000, 3000}));
    EXPECT_LE(cells[i]->image()->pixelWidth(), 1000);
  }
  // A load has one arrival at a time, and a download stopped one more.
  EXPECT_LE(mostWaiting, 2 * RemoteImageLoader::kMaxLoads + cells.size());
  EXPECT_LE(mostLoading, RemoteImageLoader::kMaxLoads);
  EXPECT_LE(mostBodyBytes, RemoteImageLoader::kMaxLoads * photo.size());
  // Bodies of a few, not of 200 (over a gigabyte when each was copied);
  // the bound leaves room for what the sanitizer holds back of freed memory.
  EXPECT_LT(kstest::peakResidentBytes(), before + (512u << 20));
  settle();
  EXPECT_EQ(loader->bodyBytes(), 0u);
}

TEST(JPEGInput, BadBytesGiveNothing) {
  EXPECT_FALSE(imageWithJPEGData(""));
  EXPECT_FALSE(imageWithJPEGData("\xFF\xD8\xFF\xE0garbage"));
  EXPECT_FALSE(imageWithData("GIF89a"));
}

// What a hostile server names as a picture: a few KB that decode to
// gigabytes, a JPEG too large to show whole, one cut short.
TEST_F(RemoteImageTest, PictureBombsHoldNoFrameAndLittleMemory) {
  const std::string jpeg = kstest::largeJPEGBytes(8192, 8192);
  struct Case {
    std::string path;
    std::string bytes;
    bool shown;
  } cases[] = {{"/bomb.png", kstest::largePNGBytes(10000, 10000), false},
               {"/large.jpg", jpeg, true},
               {"/cut.jpg", jpeg.substr(0, jpeg.size() / 2), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + ", " + std::to_string(c.bytes.size()) + " bytes");
    server->setReply(c.path, picture(c.bytes));
    auto v = view();
    kstest::resetPeakResidentBytes();
    const size_t before = kstest::residentBytes();
    setImageWithURL(v, url(c.path), placeholder);
    const auto frames = kstest::turnFrames(
        [] { return HttpClient::shared()->activeCount() == 0 && RemoteImageLoader::shared()->pendingCount() == 0; },
        60);
    ASSERT_TRUE(frames.done);
    // Decoding these on the main thread costs it seconds.
    EXPECT_TRUE(kstest::heldUpNoFrame(frames));
    EXPECT_LT(kstest::peakResidentBytes(), before + (64u << 20));
    if (!c.shown) {
      EXPECT_EQ(v->image(), placeholder);
      continue;
    }
    ASSERT_NE(v->image(), placeholder);
    EXPECT_EQ(v->image()->size(), (Size{8192, 8192}));  // scaled, drawn at its size
    EXPECT_LE(v->image()->pixelWidth(), 2048);
  }
}

TEST_F(RemoteImageTest, TheHeaderIsReadBeforeAnyPixelAndTheBudgetKept) {
  const std::string jpeg = kstest::largeJPEGBytes(8192, 4096);
  const std::string gif = std::string("GIF89a\x10\x27\x10\x27\x80\x00\x00", 13);  // 10000 x 10000
  struct Case {
    std::string name;
    std::string bytes;
    ImageFormat format;
    uint32_t width, height;
    int decodedWidth;  // 0: nothing
  } cases[] = {
      {"a small PNG", kstest::pngBytes({30, 20}, Color::whiteColor()), ImageFormat::PNG, 30, 20, 30},
      {"a PNG bomb", kstest::largePNGBytes(10000, 10000), ImageFormat::PNG, 10000, 10000, 0},
      {"a PNG with no IHDR", std::string("\x89PNG\r\n\x1a\n", 8) + "garbage", ImageFormat::PNG, 0, 0, 0},
      // Shown nowhere yet: the largest eighth libjpeg decodes within the budget.
      {"a JPEG over the budget", jpeg, ImageFormat::JPEG, 8192, 4096, 5120},
      {"a JPEG cut short", jpeg.substr(0, jpeg.size() / 2), ImageFormat::JPEG, 8192, 4096, 0},
      {"a GIF", gif, ImageFormat::GIF, 10000, 10000, 0},
      {"text", "<html>hello</html>", ImageFormat::Unknown, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ImageHeader header = readImageHeader(c.bytes);
    EXPECT_EQ(header.format, c.format);
    EXPECT_EQ(header.width, c.width);
    EXPECT_EQ(header.height, c.height);
    ImagePtr image = decodedOnThePool(c.bytes);
    EXPECT_EQ(image ? image->pixelWidth() : 0, c.decodedWidth);
  }
}

// The JPEG with a start-of-frame of `width` x `height` hidden in a comment
// that the marker walk lands in: it reads FF 00 as a marker and skips its
// "length", while libjpeg reads a stuffed zero and goes on to the real frame.
std::string withAFrameForTheWalk(const std::string& jpeg, uint16_t width, uint16_t height) {
  const std::string fake = std::string("\xFF\xC0\x00\x0B\x08", 5) + char(height >> 8) + char(height & 0xFF) +
                           char(width >> 8) + char(width & 0xFF) + std::string("\x01\x01\x11\x00", 4);
  const size_t comment = 2 + fake.size();
  return jpeg.substr(0, 2) + std::string("\xFF\x00\x00\x06\xFF\xFE", 6) + char(comment >> 8) + char(comment & 0xFF) +
         fake + jpeg.substr(2);
}

// The JPEG with its baseline frame header saying `width` x `height`.
std::string withFrameSize(std::string jpeg, uint16_t width, uint16_t height) {
  const size_t frame = jpeg.find("\xFF\xC0");
  EXPECT_NE(frame, std::string::npos);
  jpeg[frame + 5] = char(height >> 8), jpeg[frame + 6] = char(height & 0xFF);
  jpeg[frame + 7] = char(width >> 8), jpeg[frame + 8] = char(width & 0xFF);
  return jpeg;
}

TEST_F(RemoteImageTest, OnlyWhatTheDecodingLibraryReadsIsDecoded) {
  const std::string square = kstest::largeJPEGBytes(8192, 8192);
  const std::string photo = kstest::jpegBytes({100, 100}, Color::rgba(0.2, 0.6, 0.3));
  const std::string large = kstest::largeJPEGBytes(3000, 3000);
  const std::string thin = kstest::largeJPEGBytes(9000, 300);
  ImageDecodeOptions onScreen;
  onScreen.maxPixels = {640, 1136};
  struct Case {
    std::string name;
    std::string bytes;
    ImageDecodeOptions options;
    uint32_t walkedWidth;  // what the marker walk reads
    int width, height;     // decoded pixels; 0: nothing, the placeholder stays
  } cases[] = {
      {"the walk reads 100 x 100, libjpeg 8192 x 8192", withAFrameForTheWalk(square, 100, 100), {}, 100, 0, 0},
      {"cut short, ending in an end-of-image marker", large.substr(0, large.size() / 2) + "\xFF\xD9", {}, 3000, 0, 0},
      {"a frame that overstates its scan", withFrameSize(photo, 3750, 3750), {}, 3750, 0, 0},
      {"a long thin picture, shown nowhere yet", thin, {}, 9000, 8192, 273},
      {"a long thin picture on the screen", thin, onScreen, 9000, 640, 21},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(readImageHeader(c.bytes).width, c.walkedWidth);
    ImagePtr image = decodedOnThePool(c.bytes, c.options);
    EXPECT_EQ(image ? image->pixelWidth() : 0, c.width);
    EXPECT_EQ(image ? image->pixelHeight() : 0, c.height);
  }
  // What libjpeg itself reads from the lying stream.
  ImagePtr read = imageWithJPEGData(withAFrameForTheWalk(square, 100, 100));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->size(), (Size{8192, 8192}));
  EXPECT_LE(uint64_t(read->pixelWidth()) * read->pixelHeight(), kMaxImagePixels);
}

// A 16 MP photograph (a 2 KB PNG of one colour) in a picture view and as
// avatars: what is held and drawn is about the size it is drawn at.
TEST_F(RemoteImageTest, APictureIsHeldAtAboutTheSizeItIsDrawn) {
  const std::string photo = kstest::largePNGBytes(4096, 4096);
  struct Shown {
    Rect frame;
    ContentMode mode;
  };
  std::vector<Shown> shown = {{{0, 0, 320, 160}, ContentMode::ScaleAspectFill},
                              {{0, 170, 320, 160}, ContentMode::ScaleToFill},
                              {{0, 340, 320, 160}, ContentMode::ScaleAspectFit}};
  for (int i = 0; i < 10; ++i)
    shown.push_back({{i % 5 * 64.0, 500 + i / 5 * 34.0, 60, 60}, ContentMode::ScaleAspectFill});
  std::vector<std::shared_ptr<ImageView>> views;
  for (size_t i = 0; i < shown.size(); ++i) {
    const std::string path = "/photo" + std::to_string(i) + ".png";
    server->setReply(path, picture(photo));
    auto v = std::make_shared<ImageView>(shown[i].frame);
    v->setContentMode(shown[i].mode);
    v->setClipsToBounds(true);
    window->addSubview(v);
    setImageWithURL(v, url(path), placeholder);
    views.push_back(v);
  }
  // The main thread's work for a frame, the least of a few (the first frame
  // after a change also makes the surfaces it draws).
  const auto frameWork = [&] {
    (void)window->renderImage();
    double least = 1e9;
    for (int i = 0; i < 3; ++i) least = std::min(least, kstest::asOneFrame([&] { window->renderImage(); }).longestWork);
    return least;
  };
  const double withPlaceholders = frameWork();
  settle();
  const double scale = Screen::mainScreen()->scale();
  for (const auto& v : views) {
    SCOPED_TRACE(testing::Message() << v->frame().size.width << " x " << v->frame().size.height);
    ASSERT_NE(v->image(), placeholder);
    EXPECT_EQ(v->image()->size(), (Size{4096, 4096}));  // its size in points is the picture's own
    // Pixels of the picture per pixel drawn, on each side.
    const Rect drawn = v->imageRect();
    for (double ratio :
         {v->image()->pixelWidth() / (drawn.width() * scale), v->image()->pixelHeight() / (drawn.height() * scale)}) {
      EXPECT_GE(ratio, 0.99);
      EXPECT_LE(ratio, 2.01);
    }
  }
  EXPECT_LE(RemoteImageLoader::shared()->memoryBytes(), RemoteImageLoader::kMemoryLimit);
  // Once shown, the pictures add less work to a frame than a frame may take
  // (scaled down from the whole photographs they added hundreds of
  // milliseconds); what the rest of the window costs in this build is not
  // theirs to answer for.
  EXPECT_LT(frameWork() - withPlaceholders, kstest::kWorkSeconds);
}

#if KS_THREAD_CHECKS
std::atomic<const char*> offMainCheck = nullptr;

TEST_F(RemoteImageTest, DecodingOnTheMainThreadIsCaught) {
  const std::string png = kstest::pngBytes({4, 4}, Color::whiteColor());
  offMainCheck = nullptr;
  auto previous = setThreadCheckHandler([](const char* expected, const char*, int) { offMainCheck = expected; });
  EXPECT_TRUE(decodedOnThePool(png));
  EXPECT_EQ(offMainCheck.load(), nullptr);
  decodeImage(png);
  setThreadCheckHandler(previous);
  EXPECT_NE(offMainCheck.load(), nullptr);
}
#endif

}  // namespace
