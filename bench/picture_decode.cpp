// links: kit_components ks_support_ui ks_support_server
// Ten 60 x 60 avatars each given a 20 MP progressive JPEG at once (libjpeg
// keeps every coefficient, some 60 MB a picture, while it decodes): the
// peak resident memory the ten added and the most the decodes set aside
// together (target: within the decode budget, 192 MB), beside one such
// picture decoded alone on the pool (its pool thread's CPU).
// A 12000 x 1000 panorama in a 320 x 160 scale-to-fill view: the main
// thread's CPU for one frame, decoded to the view on each side (target:
// under 1 ms) beside the same picture decoded with one factor for both
// sides, as before.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "brief.h"
#include "frames.h"
#include "kit/components/remote_image.h"
#include "kit/foundation/paths.h"
#include "kit/graphics/decode_memory.h"
#include "kit/graphics/image_decoder.h"
#include "kit/net/http_client.h"
#include "kit/runtime/dispatch.h"
#include "kit/views/window.h"
#include "resident_memory.h"
#include "server/fake_server.h"
#include "ui/image_bytes.h"

namespace {

const std::string& progressive20MP() {
  static const std::string bytes = kstest::progressiveJPEGBytes(5472, 3648);
  return bytes;
}

double poolThreadCPUSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Ten avatars through the loader (0), or one picture decoded alone (1).
void BM_TenProgressive20MPAvatars(benchmark::State& state) {
  const bool alone = state.range(0) == 1;
  state.SetLabel(alone ? "one decoded alone" : "ten avatars at once");
  const std::string& bytes = progressive20MP();
  const auto root = std::filesystem::temp_directory_path() / ("kestova-bench-budget-" + std::to_string(::getpid()));
  kit::paths::setDataRoot(root);
  const int count = ksbench::brief() ? 3 : 10;
  double peakAdded = 0, peakSetAside = 0, poolSeconds = 0, longestFrame = 0;
  int shown = 0;
  for (auto _ : state) {
    kstest::FakeServer server;
    auto loader = kit::RemoteImageLoader::shared();
    loader->clearMemory();
    loader->clearDisk();
    auto window = std::make_shared<kit::Window>();
    std::vector<std::shared_ptr<kit::ImageView>> views;
    malloc_trim(0);
    kstest::resetPeakResidentBytes();
    kit::DecodeMemory::resetPeak();
    const size_t before = kstest::residentBytes();
    if (alone) {
      std::promise<std::pair<kit::ImagePtr, double>> decoded;
      kit::ThreadPool::global().execute([&] {
        const double start = poolThreadCPUSeconds();
        kit::ImagePtr image = kit::decodeImage(bytes, {1, {120, 120}, kit::ImageFit::Cover});
        decoded.set_value({image, poolThreadCPUSeconds() - start});
      });
      auto [image, seconds] = decoded.get_future().get();
      poolSeconds = seconds;
      shown = image ? 1 : 0;
      state.SetIterationTime(seconds);
    } else {
      for (int i = 0; i < count; ++i) {
        auto view = std::make_shared<kit::ImageView>(kit::Rect{8 + i % 4 * 76.0, 80 + i / 4 * 76.0, 60, 60});
        view->setContentMode(kit::ContentMode::ScaleAspectFill);
        window->addSubview(view);
        views.push_back(view);
        const std::string path = "/photo" + std::to_string(i) + ".jpg";
        server.setReply(path, kstest::FakeReply::image(bytes));
        loader->setImage(view, kit::URL::withString(server.baseURL() + path), nullptr);
      }
      const auto start = std::chrono::steady_clock::now();
      const kstest::Frames frames = kstest::turnFrames(
          [&] { return kit::HttpClient::shared()->activeCount() == 0 && loader->pendingCount() == 0; }, 300);
      state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      longestFrame = frames.longestWork;
      shown = 0;
      for (const auto& view : views)
        if (view->image()) ++shown;
      if (shown != count) state.SkipWithError("not every avatar was shown");
    }
    peakAdded = static_cast<double>(kstest::peakResidentBytes() - before);
    peakSetAside = static_cast<double>(kit::DecodeMemory::peak());
    views.clear();
    loader->clearMemory();
  }
  state.counters["peakAddedMB"] = peakAdded / (1 << 20);
  state.counters["peakSetAsideMB"] = peakSetAside / (1 << 20);
  state.counters["budgetMB"] = static_cast<double>(kit::kDecodeMemoryBudget >> 20);
  state.counters["shown"] = shown;
  if (alone) state.counters["poolCPUms"] = poolSeconds * 1000;
  else state.counters["longestFrameMs"] = longestFrame * 1000;
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}
BENCHMARK(BM_TenProgressive20MPAvatars)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

// The panorama decoded as the loader decodes it for the view (0), or with
// one cover factor for both sides (1).
void BM_PanoramaInAScaleToFillView(benchmark::State& state) {
  static const std::string panorama = kstest::largeJPEGBytes(12000, 1000);
  const bool cover = state.range(0) == 1;
  state.SetLabel(cover ? "one factor for both sides, as before" : "each side to the view");
  auto window = std::make_shared<kit::Window>();
  auto view = std::make_shared<kit::ImageView>(kit::Rect{0, 80, 320, 160});
  view->setContentMode(kit::ContentMode::ScaleToFill);
  window->addSubview(view);
  kit::ImageDecodeOptions options = kit::RemoteImageLoader::decodeOptionsFor(*view);
  if (cover) options.fit = kit::ImageFit::Cover;
  std::promise<kit::ImagePtr> decoded;
  kit::ThreadPool::global().execute([&] { decoded.set_value(kit::decodeImage(panorama, options)); });
  view->setImage(decoded.get_future().get());
  if (!view->image()) return state.SkipWithError("the panorama was not decoded");
  window->renderImage();  // the first frame lays the window out
  for (auto _ : state) {
    view->setNeedsDisplay();
    const kstest::Frames frame = kstest::asOneFrame([&] { benchmark::DoNotOptimize(window->renderImage()); });
    state.SetIterationTime(frame.longestWork);
  }
  state.counters["heldWidth"] = view->image()->pixelWidth();
  state.counters["heldHeight"] = view->image()->pixelHeight();
}
BENCHMARK(BM_PanoramaInAScaleToFillView)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
