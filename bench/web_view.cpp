// links: kit_web
// Web pages in the view tree. An advice page (a result heading and three
// advice items, Chinese text) shown warm: parse, layout and draw at scale 2;
// target 3 ms. The first page after start-up (fonts, default style sheet,
// first layouts), measured once; target 100 ms.
#include <benchmark/benchmark.h>

#include <string>

#include "kit/runtime/run_loop.h"
#include "kit/views/window.h"
#include "kit/web/web_view.h"

namespace {

std::string advicePage() {
  std::string html = "<h3>检测结果：血压偏高，请注意休息并按时复查</h3>";
  const char* items[][2] = {
      {"饮食建议", "少盐少油，多吃新鲜蔬菜水果，每日食盐不超过6克，戒烟限酒，控制体重。"},
      {"运动建议", "每周至少五次、每次三十分钟的快走、慢跑或游泳等有氧运动，避免剧烈运动。"},
      {"用药建议", "遵医嘱按时服用降压药物，不可自行停药或加量，定期到医院复查血压。"},
  };
  for (auto& item : items)
    html += std::string("<h4>") + item[0] + "</h4><p><font size=\"4\" color=\"#555555\">" + item[1] + "</font></p>";
  return html;
}

struct Page {
  std::shared_ptr<kit::Window> window = std::make_shared<kit::Window>();
  std::shared_ptr<kit::WebView> web = std::make_shared<kit::WebView>(kit::Rect{0, 0, 320, 240});
  Page() {
    window->makeKeyAndVisible();
    window->addSubview(web);
  }
  kit::ImagePtr show(const std::string& html) {
    web->loadHTMLString(html, std::nullopt);
    kit::RunLoop::main().runUntilIdle();
    return kit::snapshotView(*web, 2);
  }
};

void BM_FirstPageAfterStartUp(benchmark::State& state) {
  for (auto _ : state) {
    Page page;
    benchmark::DoNotOptimize(page.show(advicePage()));
  }
}
BENCHMARK(BM_FirstPageAfterStartUp)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_AdvicePageWarm(benchmark::State& state) {
  Page page;
  const std::string html = advicePage();
  page.show(html);
  for (auto _ : state) benchmark::DoNotOptimize(page.show(html));
}
BENCHMARK(BM_AdvicePageWarm)->Unit(benchmark::kMillisecond);

}  // namespace
