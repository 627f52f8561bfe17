// links: kit_components ks_support_ui ks_support_server
// The picture cache's size on disk, read each time the settings tab comes
// on screen, over 2,000 cached pictures of 4 KB.
// Target: under 5 ms.
// The picture bombs shown in a remote image view from a local server: the
// most main-thread CPU one frame took while each arrived (target: one
// frame, 16.7 ms) and the peak resident memory it added (target: under
// 64 MB); measured first, before other decodes leave freed memory behind.
// Pictures from outside, decoded on the pool: the pool thread's CPU for one
// decode (a photograph-sized JPEG and PNG, the JPEG of 8192 x 8192 decoded
// scaled, the 10000 x 10000 PNG of a few KB refused by its header).
// Last, once, the bombs decoded on the main thread with no budget, as they
// were before.
// Ten 60 x 60 avatars each showing a 16 MP photograph (a PNG of a few KB):
// the main thread's CPU for one frame once they are shown (target: 2 ms)
// and the peak resident memory the ten added, decoded at the size they are
// shown, beside the same ten held whole as before. Each picture decoded on
// the pool to the size it is shown at: the pool thread's CPU.
// Eight hosts each answering a host's share of pictures (16 MB bodies, a
// few KB of picture and camera data after it) 3.5 s after they were asked,
// past the answer bound, so their loads leave the shared total: the peak
// resident memory that added and the most the loader's byte budget held,
// beside the budget (target: the peak within the budget and a few tens of
// MB), the seconds until every picture is answered and how many failed
// (target: none), the requests the hosts answered (a picture cut while it
// waited for room is asked again), and the seconds a healthy host's six
// small pictures, asked once the late bodies begin to come, took to show
// (target: within the answer bound).
// A healthy host's six small pictures asked after N hosts that take
// connections and never answer (8, 16, 32), each asked for seven pictures,
// and after 3 hosts sending six 300 KB pictures each at 1.5 KB/s and at
// 5 KB/s: the seconds until the healthy pictures are shown (target: within
// the answer bound, whatever N).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include "brief.h"
#include "frames.h"
#include "kit/components/remote_image.h"
#include "kit/foundation/paths.h"
#include "kit/graphics/image_decoder.h"
#include "kit/net/http_client.h"
#include "kit/runtime/dispatch.h"
#include "kit/runtime/run_loop.h"
#include "kit/views/window.h"
#include "resident_memory.h"
#include "server/dead_hosts.h"
#include "server/fake_server.h"
#include "ui/image_bytes.h"

namespace {

void BM_ImageCacheDiskSize(benchmark::State& state) {
  const auto root = std::filesystem::temp_directory_path() / ("kestova-bench-cache-" + std::to_string(::getpid()));
  kit::paths::setDataRoot(root);
  auto loader = std::make_shared<kit::RemoteImageLoader>();
  const auto folder = loader->diskCacheFolder();
  std::filesystem::create_directories(folder);
  const std::string bytes(4096, 'x');
  for (int i = 0; i < 2000; ++i) std::ofstream(folder / ("picture" + std::to_string(i)), std::ios::binary) << bytes;
  uint64_t size = 0;
  for (auto _ : state) {
    size = loader->diskSize();
    benchmark::DoNotOptimize(size);
  }
  state.counters["bytes"] = static_cast<double>(size);
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}
BENCHMARK(BM_ImageCacheDiskSize)->Unit(benchmark::kMillisecond);

enum Picture { PhotoJPEG, PhotoPNG, LargeJPEG, BombPNG, CutJPEG };

const std::string& pictureBytes(int which) {
  static const std::string photoJPEG = kstest::jpegBytes({1280, 960}, kit::Color::rgba(0.3, 0.5, 0.7));
  static const std::string photoPNG = kstest::pngBytes({1280, 960}, kit::Color::rgba(0.3, 0.5, 0.7));
  static const std::string largeJPEG = kstest::largeJPEGBytes(8192, 8192);
  static const std::string bombPNG = kstest::largePNGBytes(10000, 10000);
  static const std::string cutJPEG = largeJPEG.substr(0, largeJPEG.size() / 2);
  switch (which) {
    case PhotoJPEG: return photoJPEG;
    case PhotoPNG: return photoPNG;
    case LargeJPEG: return largeJPEG;
    case BombPNG: return bombPNG;
    default: return cutJPEG;
  }
}

const char* pictureName(int which) {
  static const char* const names[] = {"photo 1280x960 JPEG", "photo 1280x960 PNG", "8192x8192 JPEG",
                                      "10000x10000 PNG bomb", "8192x8192 JPEG cut short"};
  return names[which];
}

// Freed memory glibc keeps goes back first (a buffer reused from it would
// not add to the resident peak); the peak starts from here.
size_t residentBeforeMeasuring() {
  malloc_trim(0);
  kstest::resetPeakResidentBytes();
  return kstest::residentBytes();
}

void BM_HostsAnsweringLateWithLargeBodies(benchmark::State& state) {
  const auto root = std::filesystem::temp_directory_path() / ("kestova-bench-late-" + std::to_string(::getpid()));
  const size_t hosts = ksbench::brief() ? 2 : 8, bodyBytes = ksbench::brief() ? (1u << 20) : (16u << 20);
  const double answerSeconds = ksbench::brief() ? 0.1 : kit::RemoteImageLoader::kAnswerSeconds + 0.5;
  std::string photo = kstest::jpegBytes({64, 48}, kit::Color::grayColor());
  photo.resize(bodyBytes, '\x55');  // past the end-of-image marker, where decoding stops
  const auto sharedPhoto = std::make_shared<const std::string>(std::move(photo));
  std::vector<std::unique_ptr<kstest::FakeServer>> servers;
  for (size_t h = 0; h < hosts; ++h) {
    servers.push_back(std::make_unique<kstest::FakeServer>());
    // One copy of the body for every host: what is measured is the loader's.
    kstest::FakeReply reply = kstest::FakeReply::image({}, "image/jpeg").after(answerSeconds);
    reply.sharedBody = sharedPhoto;
    servers.back()->setDefaultReply(reply);
  }
  kstest::FakeServer healthy;
  healthy.setDefaultReply(kstest::FakeReply::image(kstest::jpegBytes({64, 48}, kit::Color::grayColor()), "image/jpeg"));
  auto loader = kit::RemoteImageLoader::shared();
  double peakAdded = 0, seconds = 0, failed = 0, healthySeconds = 0;
  // The local servers, sending 768 MB at once on a busy machine, may leave a
  // request unanswered past the stall bound: a host that stalls, which is
  // not what this measures.
  loader->setStallSeconds(120);
  int round = 0;
  for (auto _ : state) {
    // Each round on pictures neither cache holds.
    kit::paths::setDataRoot(root / std::to_string(round));
    loader->clearMemory();
    const size_t before = residentBeforeMeasuring();
    const auto start = std::chrono::steady_clock::now();
    size_t left = hosts * kit::RemoteImageLoader::kMaxLoadsPerHost;
    for (const auto& server : servers)
      for (size_t i = 0; i < kit::RemoteImageLoader::kMaxLoadsPerHost; ++i)
        loader->loadImage(server->baseURL() + "/" + std::to_string(round) + "/" + std::to_string(i) + ".jpg",
                          [&](const kit::ImagePtr& image) {
                            failed += !image;
                            --left;
                          });
    kit::RunLoop::main().runUntil([&] { return loader->heldBytes() > 0; }, 300);
    const auto asked = std::chrono::steady_clock::now();
    size_t healthyLeft = kit::RemoteImageLoader::kMaxLoadsPerHost;
    for (size_t i = 0; i < kit::RemoteImageLoader::kMaxLoadsPerHost; ++i)
      loader->loadImage(healthy.baseURL() + "/" + std::to_string(round) + "/" + std::to_string(i) + ".jpg",
                        [&](const kit::ImagePtr& image) {
                          failed += !image;
                          if (--healthyLeft == 0)
                            healthySeconds =
                                std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
                        });
    ++round;
    kit::RunLoop::main().runUntil([&] { return left == 0 && healthyLeft == 0; }, 300);
    if (left > 0 || healthyLeft > 0) state.SkipWithError("not every picture came");
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    peakAdded = std::max(peakAdded, static_cast<double>(kstest::peakResidentBytes() - before));
  }
  state.counters["peakAddedMB"] = peakAdded / (1 << 20);
  state.counters["budgetPeakMB"] = static_cast<double>(loader->bodyBudget()->peak()) / (1 << 20);
  state.counters["budgetMB"] = static_cast<double>(loader->bodyBudget()->limit()) / (1 << 20);
  state.counters["bodiesMB"] =
      static_cast<double>(hosts * kit::RemoteImageLoader::kMaxLoadsPerHost * bodyBytes) / (1 << 20);
  state.counters["allAnsweredS"] = seconds;
  state.counters["failed"] = failed;
  state.counters["healthyShownS"] = healthySeconds;
  double requests = 0;
  for (const auto& server : servers) requests += static_cast<double>(server->requestCount());
  state.counters["requests"] = requests;
  loader->clearMemory();
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}
BENCHMARK(BM_HostsAnsweringLateWithLargeBodies)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// range(0): hosts; range(1): 0 for hosts that never answer, else the
// bytes a second each slow picture comes at.
void BM_HealthyPicturesBehindHosts(benchmark::State& state) {
  const auto root = std::filesystem::temp_directory_path() / ("kestova-bench-behind-" + std::to_string(::getpid()));
  const size_t hosts = static_cast<size_t>(state.range(0)), rate = static_cast<size_t>(state.range(1));
  state.SetLabel(std::to_string(hosts) +
                 (rate == 0 ? " hosts never answering" : " hosts at " + std::to_string(rate) + " B/s a picture"));
  std::vector<std::unique_ptr<kstest::SilentHost>> silent;
  std::vector<std::unique_ptr<kstest::FakeServer>> slow;
  std::vector<std::string> bases;
  std::string photo = kstest::jpegBytes({64, 48}, kit::Color::grayColor());
  photo.resize(300 * 1024, '\x55');
  for (size_t h = 0; h < hosts; ++h) {
    if (rate == 0) {
      silent.push_back(std::make_unique<kstest::SilentHost>("127.0.0.1"));
      bases.push_back(silent.back()->baseURL());
    } else {
      slow.push_back(std::make_unique<kstest::FakeServer>());
      kstest::FakeReply reply = kstest::FakeReply::image(photo, "image/jpeg");
      reply.sized = true;
      reply.pieceSeconds = 0.5;
      reply.pieceBytes = rate / 2;
      slow.back()->setDefaultReply(reply);
      bases.push_back(slow.back()->baseURL());
    }
  }
  kstest::FakeServer healthy;
  healthy.setDefaultReply(kstest::FakeReply::image(kstest::jpegBytes({64, 48}, kit::Color::grayColor()), "image/jpeg"));
  auto loader = kit::RemoteImageLoader::shared();
  loader->setStallSeconds(120);  // none is cut while it is measured
  const size_t each =
      rate == 0 ? kit::RemoteImageLoader::kMaxLoadsPerHost + 1 : kit::RemoteImageLoader::kMaxLoadsPerHost;
  double healthySeconds = 0;
  int round = 0;
  for (auto _ : state) {
    kit::paths::setDataRoot(root / std::to_string(round));
    loader->clearMemory();
    for (const auto& base : bases)
      for (size_t i = 0; i < each; ++i)
        loader->loadImage(base + "/" + std::to_string(round) + "/" + std::to_string(i) + ".jpg",
                          [](const kit::ImagePtr&) {});
    // Slow hosts have begun to send, holding every place; the healthy host
    // answered before, so its pictures need places.
    if (rate > 0) {
      bool warm = false;
      loader->loadImage(healthy.baseURL() + "/" + std::to_string(round) + "/first.jpg",
                        [&](const kit::ImagePtr&) { warm = true; });
      kit::RunLoop::main().runUntil(
          [&] { return warm && loader->countedLoadCount() >= kit::RemoteImageLoader::kMaxLoads; }, 60);
    }
    const auto asked = std::chrono::steady_clock::now();
    size_t healthyLeft = kit::RemoteImageLoader::kMaxLoadsPerHost;
    for (size_t i = 0; i < kit::RemoteImageLoader::kMaxLoadsPerHost; ++i)
      loader->loadImage(healthy.baseURL() + "/" + std::to_string(round) + "/" + std::to_string(i) + ".jpg",
                        [&](const kit::ImagePtr& image) {
                          if (image && --healthyLeft == 0)
                            healthySeconds =
                                std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
                        });
    ++round;
    kit::RunLoop::main().runUntil([&] { return healthyLeft == 0; }, ksbench::brief() ? 30 : 120);
    if (healthyLeft > 0) state.SkipWithError("the healthy pictures did not come");
  }
  // The hosts go: what they hold ends.
  silent.clear();
  slow.clear();
  kit::RunLoop::main().runUntil([&] { return loader->pendingCount() == 0; }, 120);
  state.counters["healthyShownS"] = healthySeconds;
  state.counters["answerBoundS"] = kit::RemoteImageLoader::kAnswerSeconds;
  state.counters["load"] = ksbench::loadAverage();
  loader->clearMemory();
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}
BENCHMARK(BM_HealthyPicturesBehindHosts)
    ->Args({8, 0})
    ->Args({16, 0})
    ->Args({32, 0})
    ->Args({3, 1536})
    ->Args({3, 5120})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_PictureBombInAView(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  state.SetLabel(pictureName(which));
  const auto root = std::filesystem::temp_directory_path() / ("kestova-bench-bombs-" + std::to_string(::getpid()));
  kit::paths::setDataRoot(root);
  kstest::FakeServer server;
  server.setReply("/picture", kstest::FakeReply::image(pictureBytes(which)));
  auto loader = kit::RemoteImageLoader::shared();
  double longestFrame = 0, peakAdded = 0;
  for (auto _ : state) {
    loader->clearMemory();
    loader->clearDisk();
    auto view = std::make_shared<kit::ImageView>(kit::Rect{0, 0, 300, 300});
    const size_t before = residentBeforeMeasuring();
    loader->setImage(view, kit::URL::withString(server.baseURL() + "/picture"), nullptr);
    const kstest::Frames frames = kstest::turnFrames(
        [&] { return kit::HttpClient::shared()->activeCount() == 0 && loader->pendingCount() == 0; }, 60);
    longestFrame = std::max(longestFrame, frames.longestWork);
    peakAdded = std::max(peakAdded, static_cast<double>(kstest::peakResidentBytes() - before));
  }
  state.counters["longestFrameMs"] = longestFrame * 1000;
  state.counters["peakAddedMB"] = peakAdded / (1 << 20);
  loader->clearMemory();
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}
BENCHMARK(BM_PictureBombInAView)->DenseRange(LargeJPEG, CutJPEG)->Unit(benchmark::kMillisecond)->UseRealTime();

double threadCPUSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The time is the pool thread's CPU for one decode (the machine's load does
// not count).
void BM_DecodeOnThePool(benchmark::State& state) {
  const std::string& bytes = pictureBytes(static_cast<int>(state.range(0)));
  state.SetLabel(pictureName(static_cast<int>(state.range(0))));
  int width = 0;
  for (auto _ : state) {
    std::promise<std::pair<kit::ImagePtr, double>> decoded;
    kit::ThreadPool::global().execute([&] {
      const double start = threadCPUSeconds();
      kit::ImagePtr image = kit::decodeImage(bytes);
      decoded.set_value({image, threadCPUSeconds() - start});
    });
    auto [image, seconds] = decoded.get_future().get();
    state.SetIterationTime(seconds);
    width = image ? image->pixelWidth() : 0;
  }
  state.counters["decodedWidth"] = width;
}
BENCHMARK(BM_DecodeOnThePool)->DenseRange(PhotoJPEG, CutJPEG)->Unit(benchmark::kMillisecond)->UseManualTime();

// The unbounded decode on the main thread, as every picture from outside was
// decoded before: one frame that long, and its memory.
void BM_PictureBombDecodedOnTheMainThreadBefore(benchmark::State& state) {
  const std::string& bytes = pictureBytes(static_cast<int>(state.range(0)));
  state.SetLabel(pictureName(static_cast<int>(state.range(0))));
  double longestFrame = 0, peakAdded = 0;
  for (auto _ : state) {
    const size_t before = residentBeforeMeasuring();
    const kstest::Frames frames = kstest::asOneFrame([&] { benchmark::DoNotOptimize(kit::imageWithData(bytes)); });
    longestFrame = std::max(longestFrame, frames.longestWork);
    peakAdded = std::max(peakAdded, static_cast<double>(kstest::peakResidentBytes() - before));
  }
  state.counters["longestFrameMs"] = longestFrame * 1000;
  state.counters["peakAddedMB"] = peakAdded / (1 << 20);
}
BENCHMARK(BM_PictureBombDecodedOnTheMainThreadBefore)
    ->DenseRange(LargeJPEG, CutJPEG)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

const std::string& photograph16MP() {
  static const std::string bytes = kstest::largePNGBytes(4096, 4096);
  return bytes;
}

// Ten avatars shown through the loader (0), or the same ten each given the
// whole picture as it was decoded before (1).
void BM_TenAvatarsOf16MP(benchmark::State& state) {
  const bool whole = state.range(0) == 1;
  state.SetLabel(whole ? "held whole, as before" : "decoded to the size shown");
  const auto root = std::filesystem::temp_directory_path() / ("kestova-bench-avatars-" + std::to_string(::getpid()));
  kit::paths::setDataRoot(root);
  // Under CTest the whole pictures are one, not ten: 64 MB each.
  const int count = whole && ksbench::brief() ? 1 : 10;
  kstest::FakeServer server;
  auto loader = kit::RemoteImageLoader::shared();
  loader->clearMemory();
  loader->clearDisk();
  auto window = std::make_shared<kit::Window>();
  std::vector<std::shared_ptr<kit::ImageView>> views;
  const size_t before = residentBeforeMeasuring();
  for (int i = 0; i < count; ++i) {
    auto view = std::make_shared<kit::ImageView>(kit::Rect{8 + i % 4 * 76.0, 80 + i / 4 * 76.0, 60, 60});
    view->setContentMode(kit::ContentMode::ScaleAspectFill);
    view->setClipsToBounds(true);
    window->addSubview(view);
    views.push_back(view);
    if (whole) {
      std::promise<kit::ImagePtr> decoded;
      kit::ThreadPool::global().execute([&] { decoded.set_value(kit::decodeImage(photograph16MP())); });
      view->setImage(decoded.get_future().get());
    } else {
      const std::string path = "/avatar" + std::to_string(i) + ".png";
      server.setReply(path, kstest::FakeReply::image(photograph16MP()));
      loader->setImage(view, kit::URL::withString(server.baseURL() + path), nullptr);
    }
  }
  kstest::turnFrames([&] { return kit::HttpClient::shared()->activeCount() == 0 && loader->pendingCount() == 0; }, 120);
  const double peakAdded = static_cast<double>(kstest::peakResidentBytes() - before);
  int shown = 0, heldWidth = 0;
  for (const auto& view : views) {
    if (view->image()) ++shown, heldWidth = view->image()->pixelWidth();
  }
  if (shown != count) state.SkipWithError("not every avatar was shown");
  window->renderImage();  // the first frame lays the window out
  double longestFrame = 0;
  for (auto _ : state) {
    const kstest::Frames frame = kstest::asOneFrame([&] { benchmark::DoNotOptimize(window->renderImage()); });
    longestFrame = std::max(longestFrame, frame.longestWork);
    state.SetIterationTime(frame.longestWork);
  }
  state.counters["longestFrameMs"] = longestFrame * 1000;
  state.counters["peakAddedMB"] = peakAdded / (1 << 20);
  state.counters["avatars"] = count;
  state.counters["heldWidth"] = heldWidth;
  views.clear();
  window.reset();
  loader->clearMemory();
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}
BENCHMARK(BM_TenAvatarsOf16MP)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime();

// One picture decoded on the pool to the size it is shown at: a 60 x 60
// avatar or a 320 x 160 picture view at scale 2, filled.
void BM_DecodeAtTheSizeShown(benchmark::State& state) {
  static const std::string jpeg16MP = kstest::largeJPEGBytes(4096, 4096);
  const bool png = state.range(0) == 0;
  const std::string& bytes = png ? photograph16MP() : jpeg16MP;
  kit::ImageDecodeOptions options;
  options.fit = kit::ImageFit::Cover;
  options.maxPixels = state.range(1) == 0 ? kit::Size{120, 120} : kit::Size{640, 320};
  state.SetLabel(std::string(png ? "16 MP PNG" : "16 MP JPEG") +
                 (state.range(1) == 0 ? " as an avatar" : " in a view"));
  int width = 0;
  for (auto _ : state) {
    std::promise<std::pair<kit::ImagePtr, double>> decoded;
    kit::ThreadPool::global().execute([&] {
      const double start = threadCPUSeconds();
      kit::ImagePtr image = kit::decodeImage(bytes, options);
      decoded.set_value({image, threadCPUSeconds() - start});
    });
    auto [image, seconds] = decoded.get_future().get();
    state.SetIterationTime(seconds);
    width = image ? image->pixelWidth() : 0;
  }
  state.counters["decodedWidth"] = width;
}
BENCHMARK(BM_DecodeAtTheSizeShown)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
