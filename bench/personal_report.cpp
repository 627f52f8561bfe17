// links: management
// Reading a personal health report of 200 risk factors, 100 foods and 50
// diseases into its model and showing it (three text measurements and the
// list's reload) in the report screen. Target: under 5 ms.
#include <benchmark/benchmark.h>

#include <string>

#include "kit/views/window.h"
#include "management/KSPersonalBasicInfoModel.h"
#include "management/KSPersonalBasicInfoViewController.h"
#include "management/KSReportClasses.h"

namespace {

// Builds the report once as a kit::Value tree, with no JSON text involved. The value types are
// mixed: a factor's value is a number (5.6 for i = 0, 204.6 for i = 199) beside a null prevValue,
// while a food's value is a string such as "0克".
kit::Value largeReport() {
  kit::Value factors = kit::Value::array(), food = kit::Value::array(), diseases = kit::Value::array();
  for (int i = 0; i < 200; ++i)
    factors.push_back(
        {{"name", "因素" + std::to_string(i)}, {"value", 5.6 + i}, {"prevValue", nullptr}, {"refValue", "<6"}});
  for (int i = 0; i < 100; ++i)
    food.push_back({{"name", "食物" + std::to_string(i)}, {"value", std::to_string(i) + "克"}, {"refValue", "300克"}});
  // sick alternates 0 and 1 as an integer, so 25 of the 50 entries are 1. The same list fills both
  // disease keys below, giving 100 entries in all.
  for (int i = 0; i < 50; ++i)
    diseases.push_back({{"name", "疾病" + std::to_string(i)}, {"sick", i % 2}, {"time", "2010年"}});
  return {{"age", 56},
          {"myDiseases", diseases},
          {"familyDiseases", diseases},
          {"checkPoints", factors},
          {"foodIntakes", food},
          {"smokeInfos", kit::Value::array({"吸烟20年", "每天10支"})},
          {"physical", kit::Value::array({"每周运动2次", "每次30分钟"})},
          {"comment", "血压偏高，请低盐饮食，坚持服药并每天测量血压。注意休息，保持心情舒畅。"}};
}

// Registration, the report and the window are set up before the loop and stay out of the timing.
// Each pass fills a new model but reuses one screen, so later passes measure replacing a report
// already shown.
void BM_ReadAndShowPersonalReport(benchmark::State& state) {
  KSRegisterReportClasses();
  const kit::Value report = largeReport();
  auto window = std::make_shared<kit::Window>();
  auto screen = std::make_shared<KSPersonalBasicInfoViewController>();
  window->addSubview(screen->view());
  screen->view()->setFrame(window->bounds());
  for (auto _ : state) {
    auto model = std::make_shared<KSPersonalBasicInfoModel>();
    model->setValuesForKeysWithDictionary(report);
    screen->setPersonalBasicModel(model);
    screen->pastePersonalBasicInfoOntoView();
    // Runs pending layout inside the timed pass, so its cost isn't left out or carried into the
    // next one.
    window->layoutIfNeeded();
    benchmark::DoNotOptimize(screen->doctorCommentCellHeight());
  }
}
BENCHMARK(BM_ReadAndShowPersonalReport)->Unit(benchmark::kMillisecond);

}  // namespace
