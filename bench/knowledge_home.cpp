// links: content
// Rendering the knowledge home filling a window: the search bar header,
// twelve tiles with their pictures and names on four strips, at scale 2.
// Target: under 3 ms per frame.
#include <benchmark/benchmark.h>

#include "content/KSHealthKnowledgeViewController.h"
#include "kit/views/window.h"

namespace {

void BM_RenderKnowledgeHome(benchmark::State& state) {
  auto window = std::make_shared<kit::Window>();
  window->makeKeyAndVisible();
  auto home = std::make_shared<KSHealthKnowledgeViewController>();
  // A visitor's filled list: appearing asks the server nothing.
  for (int i = 1; i <= 12; ++i) {
    auto tile = std::make_shared<KSCommonSenseTileModel>();
    tile->setValuesForKeysWithDictionary({{"senseId", i}, {"name", "话题" + std::to_string(i)}});
    home->commonSenseModel()->cacheData.push_back(tile);
  }
  kit::setRootViewController(window, home);
  window->layoutIfNeeded();
  window->renderImage(2);  // fonts, layouts and the placeholder warmed up
  for (auto _ : state) {
    auto image = window->renderImage(2);
    benchmark::DoNotOptimize(image);
  }
  state.counters["tiles"] = static_cast<double>(home->collectionView()->visibleCells().size());
}
BENCHMARK(BM_RenderKnowledgeHome)->Unit(benchmark::kMillisecond);

}  // namespace
