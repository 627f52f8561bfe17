// links: kit_components ks_support_ui ks_support_server
// Ten reused 320 x 56 cells of a list scrolled past 200 different 12 MP
// photographs (4000 x 3000 JPEGs of about 4 MB, as cameras send them) from a
// local server, a new row of ten every frame: the most main-thread CPU one
// turn of the run loop took from the first row until every cell shows its
// last picture (target: one frame, 16.7 ms), the peak resident memory that
// added, the downloads the server answered and the frames until the last
// picture showed.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

#include "brief.h"
#include "frames.h"
#include "kit/components/remote_image.h"
#include "kit/foundation/paths.h"
#include "kit/graphics/jpeg.h"
#include "kit/net/http_client.h"
#include "kit/runtime/run_loop.h"
#include "kit/views/window.h"
#include "resident_memory.h"
#include "server/fake_server.h"

namespace {

// Grey noise, which JPEG cannot squeeze: a photograph's bytes and a
// photograph's decoding work.
const std::string& photograph12MP() {
  static const std::string bytes = [] {
    uint32_t seed = 12345;
    return kit::jpegDataFromRows(4000, 3000, 1, 0.6, [&](int, unsigned char* grey) {
      for (int x = 0; x < 4000; ++x) {
        seed = seed * 1664525u + 1013904223u;
        grey[x] = static_cast<unsigned char>(seed >> 24);
      }
    });
  }();
  return bytes;
}

void BM_TenReusedCellsPastTwoHundredPhotos(benchmark::State& state) {
  const auto root = std::filesystem::temp_directory_path() / ("kestova-bench-scroll-" + std::to_string(::getpid()));
  const int photos = ksbench::brief() ? 20 : 200;
  kstest::FakeServer server;
  kstest::FakeReply reply = kstest::FakeReply::image(photograph12MP(), "image/jpeg");
  reply.chunked = true;  // a download stopped stops the sending
  server.setDefaultReply(reply);
  auto loader = kit::RemoteImageLoader::shared();
  auto window = std::make_shared<kit::Window>();
  std::vector<std::shared_ptr<kit::ImageView>> cells;
  for (int i = 0; i < 10; ++i) {
    auto cell = std::make_shared<kit::ImageView>(kit::Rect{0, i * 56.0, 320, 56});
    cell->setContentMode(kit::ContentMode::ScaleAspectFill);
    cell->setClipsToBounds(true);
    window->addSubview(cell);
    cells.push_back(cell);
  }
  double longestTurn = 0, peakAdded = 0, requests = 0, frames = 0;
  int round = 0;
  for (auto _ : state) {
    // Each round on pictures neither cache holds.
    kit::paths::setDataRoot(root / std::to_string(round));
    const std::string prefix = server.baseURL() + "/" + std::to_string(round++) + "/photo";
    loader->clearMemory();
    for (const auto& cell : cells) loader->setImage(cell, std::nullopt, nullptr);
    server.clearRequests();
    malloc_trim(0);
    kstest::resetPeakResidentBytes();
    const size_t before = kstest::residentBytes();
    int frame = 0;
    const auto turn = [&] {
      const auto next = std::chrono::steady_clock::now() + std::chrono::microseconds(16667);
      const kstest::Frames one = kstest::asOneFrame([] { kit::RunLoop::main().runUntilIdle(); });
      longestTurn = std::max(longestTurn, one.longestWork);
      ++frame;
      std::this_thread::sleep_until(next);
    };
    for (int row = 0; row < photos; row += 10) {
      for (int i = 0; i < 10; ++i)
        loader->setImage(cells[i], kit::URL::withString(prefix + std::to_string(row + i) + ".jpg"), nullptr);
      turn();
    }
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    const auto shown = [&] {
      return std::all_of(cells.begin(), cells.end(), [](const auto& c) { return c->image() != nullptr; });
    };
    while (!shown() && std::chrono::steady_clock::now() < giveUp) turn();
    if (!shown()) state.SkipWithError("not every cell shows its last picture");
    peakAdded = std::max(peakAdded, static_cast<double>(kstest::peakResidentBytes() - before));
    requests = static_cast<double>(server.requestCount());
    frames = frame;
    kit::RunLoop::main().runUntil([&] { return kit::HttpClient::shared()->activeCount() == 0; }, 60);
  }
  state.counters["longestTurnMs"] = longestTurn * 1000;
  state.counters["peakAddedMB"] = peakAdded / (1 << 20);
  state.counters["downloads"] = requests;
  state.counters["frames"] = frames;
  state.counters["photoMB"] = static_cast<double>(photograph12MP().size()) / (1 << 20);
  cells.clear();
  window.reset();
  loader->clearMemory();
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}
BENCHMARK(BM_TenReusedCellsPastTwoHundredPhotos)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
