// links: kit_web
// Web pages in the view tree. An advice page (a result heading and three
// advice items, Chinese text) shown warm: parse, layout and draw at scale 2;
// target 3 ms. The first page after start-up (fonts, default style sheet,
// first layouts), measured once; target 100 ms.
// Hostile pages, from the page text to the first drawn frame on the main
// thread (deeply nested descendant selectors, 2,000 images, a 10 MB
// paragraph, a page whose script never ends): target 200 ms each.
// A page script that ends, run on the main thread (as the application's own
// scripts are) and in the script worker process (as a server's script is):
// the worker may cost at most 10 ms more.
#include "kit/web/web_view.h"

#include <benchmark/benchmark.h>

#include <string>

#include "kit/foundation/url.h"
#include "kit/runtime/run_loop.h"
#include "kit/views/window.h"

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

std::string nestedSelectorsPage(int n) {
  std::string chain;
  for (int i = 0; i < n; ++i) chain += "div ";
  std::string html = "<style>body{background-color:#2aca6b}" + chain + "{color:red}p " + chain + "{color:blue}</style>";
  for (int i = 0; i < n; ++i) html += "<div>";
  return html + "深";
}

std::string manyImagesPage(int n) {
  std::string html = "<body style=\"margin:0\">";
  for (int i = 0; i < n; ++i) html += "<img src=\"/i/" + std::to_string(i) + ".png\">";
  return html + "</body>";
}

void BM_HostilePageToFirstFrame(benchmark::State& state) {
  std::string html;
  std::optional<kit::URL> base;
  const char* script = nullptr;
  switch (state.range(0)) {
    case 0:
      html = nestedSelectorsPage(28);
      state.SetLabel("nested selectors");
      break;
    case 1:
      html = manyImagesPage(2000);
      base = kit::URL::withString("http://127.0.0.1:9/");  // nothing listens: the loads fail
      state.SetLabel("2000 images");
      break;
    case 2:
      html = "<p>" + std::string(10 << 20, 'x') + "</p>";
      state.SetLabel("10 MB paragraph");
      break;
    case 3: {
      // Just inside the box budget: words and spaces.
      std::string words;
      for (int i = 0; i < 70000; ++i) words += "ab ";
      html = "<p>" + words + "</p>";
      state.SetLabel("largest page within budget");
      break;
    }
    case 4: {
      // Selectors just inside the matching budget over 200 nested elements.
      html = "<style>p div div{color:red} p span div{color:blue} p div span{color:green}</style>";
      for (int i = 0; i < 200; ++i) html += "<div>";
      html += "深";
      state.SetLabel("selectors at the work budget");
      break;
    }
    default:
      html = advicePage();
      script = "document.body.style.color = 'red'; for (;;) {}";
      state.SetLabel("endless script");
  }
  Page page;
  page.show(advicePage());
  for (auto _ : state) {
    page.web->loadHTMLString(html, base);
    kit::RunLoop::main().runUntilIdle();
    if (script) page.web->evaluateJavaScript(script);
    benchmark::DoNotOptimize(kit::snapshotView(*page.web, 2));
    state.PauseTiming();
    if (script) kit::RunLoop::main().runUntil([] { return kit::WebView::runningScriptCount() == 0; }, 5);
    page.web->loadHTMLString("", std::nullopt);
    kit::RunLoop::main().runUntilIdle();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_HostilePageToFirstFrame)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
// Each round waits (untimed) for the script's one second to pass.
BENCHMARK(BM_HostilePageToFirstFrame)->Arg(5)->Iterations(10)->Unit(benchmark::kMillisecond);

const char* kPlanScript = "document.body.style.backgroundColor = '#eef6e8';";

void BM_PageScriptOnTheMainThread(benchmark::State& state) {
  Page page;
  page.show(advicePage());
  for (auto _ : state) {
    benchmark::DoNotOptimize(page.web->stringByEvaluatingJavaScriptFromString(kPlanScript));
    benchmark::DoNotOptimize(kit::snapshotView(*page.web, 2));
  }
}
BENCHMARK(BM_PageScriptOnTheMainThread)->Unit(benchmark::kMillisecond);

void BM_PageScriptInTheWorker(benchmark::State& state) {
  Page page;
  page.show(advicePage());
  for (auto _ : state) {
    bool done = false;
    page.web->evaluateJavaScript(kPlanScript,
                                 [&](const std::string&, const std::optional<kit::Error>&) { done = true; });
    kit::RunLoop::main().runUntil([&] { return done; }, 5);
    benchmark::DoNotOptimize(kit::snapshotView(*page.web, 2));
  }
}
BENCHMARK(BM_PageScriptInTheWorker)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
