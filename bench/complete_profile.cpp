// links: profile
// Building the complete-profile home (its three survey storyboards read and
// all ten pages made with their static tables), and collecting a survey's
// answers from every page as its submission does. Targets: under 30 ms to
// build, under 1 ms to collect.
#include <benchmark/benchmark.h>

#include "profile/KSHistoricalInfoCollectionHomeViewController.h"
#include "profile/KSProfileClasses.h"

namespace {

void BM_BuildCompleteProfileHome(benchmark::State& state) {
  KSRegisterProfileClasses();
  size_t pages = 0;
  for (auto _ : state) {
    auto home = std::make_shared<KSHistoricalInfoCollectionHomeViewController>();
    home->loadViewIfNeeded();
    pages = 0;
    for (auto& survey : home->allChildViewControllers()) pages += survey->childViewControllers().size();
    benchmark::DoNotOptimize(home);
  }
  state.counters["pages"] = static_cast<double>(pages);
}
BENCHMARK(BM_BuildCompleteProfileHome)->Unit(benchmark::kMillisecond);

// The living-habit survey: five pages, each building its answer-result dictionary.
void BM_CollectSurveyAnswers(benchmark::State& state) {
  KSRegisterProfileClasses();
  auto home = std::make_shared<KSHistoricalInfoCollectionHomeViewController>();
  home->loadViewIfNeeded();
  auto survey = home->livingHabitVC();
  for (auto& child : survey->childViewControllers())
    if (auto page = std::dynamic_pointer_cast<KSCompleteProfileCommonTVC>(child))
      if (auto button = page->buttonInRow(1, 101)) button->setSelected(true);
  size_t records = 0;
  for (auto _ : state) {
    records = 0;
    for (auto& child : survey->childViewControllers())
      if (auto page = std::dynamic_pointer_cast<KSCompleteProfileCommonTVC>(child))
        records += page->answerResultDict()[kUploadQuestionIndexsKey].size();
    benchmark::DoNotOptimize(records);
  }
  state.counters["records"] = static_cast<double>(records);
}
BENCHMARK(BM_CollectSurveyAnswers)->Unit(benchmark::kMicrosecond);

}  // namespace
