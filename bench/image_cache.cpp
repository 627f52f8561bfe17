// links: kit_components
// The picture cache's size on disk, read each time the settings tab comes
// on screen, over 2,000 cached pictures of 4 KB.
// Target: under 5 ms.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <fstream>

#include "kit/components/remote_image.h"
#include "kit/foundation/paths.h"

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

}  // namespace
