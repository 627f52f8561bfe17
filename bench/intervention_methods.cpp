// links: management
// The intervention calendar's data work: merging 1,000 server days with the
// member's 500 reminders (spread over 300 days, a third of them on server
// days), then answering the dot question for every cell of a month (42
// cells). Target: both together under 1 ms.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "core/KSSynchronRemindModel.h"
#include "kit/foundation/calendar.h"
#include "kit/foundation/date_formatter.h"
#include "management/KSInterventionMethodModel.h"

namespace {

// Offset 0 is 2013-01-01. Larger offsets pass a day beyond the end of January and rely on the
// calendar carrying it into later months, so 31 means 2013-02-01. The calendar and formatter are
// static so that they are built once, not per call.
std::string dayText(int offset) {
  static const kit::Calendar calendar;
  static const kit::DateFormatter formatter("yyyy-MM-dd");
  return formatter.stringFromDate(calendar.date(2013, 1, 1 + offset));
}

// Day offsets are multiples of 3 from 0 to 897, so every reminder falls on one of the 1,000 server
// days. Reminders 300 to 499 reuse the first 200 of those days: 0 and 300 both land on offset 0.
// The list goes into the shared instance because the merge is passed only the server days.
void setReminders() {
  KSSynchronRemindModel::RemindList reminders;
  for (int i = 0; i < 500; ++i) {
    auto r = std::make_shared<KSSynchronRemindModel>();
    char time[8];
    std::snprintf(time, sizeof time, "%02d:%02d", i % 24, (i * 7) % 60);
    r->setValuesForKeysWithDictionary({{"healthMyPlanId", i},
                                       {"healthMyPlanDate", dayText((i % 300) * 3)},
                                       {"healthMyPlanTime", time},
                                       {"healthMyPlanTitle", "计划" + std::to_string(i)},
                                       {"healthMyPlanRemark", "饭后半小时服用降压药一片"},
                                       {"healthMyPlanType", "用药"}});
    r->remindDateTimeDate();  // parsed once, as the list's first reading does
    reminders.push_back(std::move(r));
  }
  KSSynchronRemindModel::sharedInstance()->setAllNetReminds(std::move(reminders));
}

void BM_MergeAndAnswerAMonthOfDots(benchmark::State& state) {
  setReminders();
  std::vector<std::string> texts;
  for (int i = 0; i < 1000; ++i) texts.push_back(dayText(i));
  const kit::Calendar calendar;
  std::vector<kit::Date> month;
  // The day numbers run from -5 to 36, which the calendar carries into neighbouring months: 23
  // February to 5 April 2014, six full weeks around March.
  for (int i = 0; i < 42; ++i) month.push_back(calendar.date(2014, 3, 1 + i - 6));
  auto fetcher = std::make_shared<KSInterventionMethodModel>();
  for (auto _ : state) {
    // Fresh day objects are made on every pass, so no merge starts from an earlier one's output.
    // Making them is part of the measured time.
    KSInterventionMethodModel::Days server;
    server.reserve(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
      auto day = std::make_shared<KSInterventionMethodModel>();
      day->dateText = texts[i];
      day->isDone = i % 2 == 0;
      server.push_back(std::move(day));
    }
    // The merged days must be stored in the fetcher before it is asked about any date.
    fetcher->allMethodModels = KSInterventionMethodModel::addLocalRemindMethodForArray(server);
    int dots = 0;
    for (kit::Date d : month)
      if (fetcher->dayOnDate(d)) ++dots;
    benchmark::DoNotOptimize(dots);
  }
}
BENCHMARK(BM_MergeAndAnswerAMonthOfDots)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// The two halves on their own.
void BM_MergeOnly(benchmark::State& state) {
  setReminders();
  std::vector<std::string> texts;
  for (int i = 0; i < 1000; ++i) texts.push_back(dayText(i));
  for (auto _ : state) {
    // As in the combined run, building the 1,000 days is timed along with the merge, here without
    // a reserve.
    KSInterventionMethodModel::Days server;
    for (size_t i = 0; i < texts.size(); ++i) {
      auto day = std::make_shared<KSInterventionMethodModel>();
      day->dateText = texts[i];
      server.push_back(std::move(day));
    }
    benchmark::DoNotOptimize(KSInterventionMethodModel::addLocalRemindMethodForArray(server));
  }
}
BENCHMARK(BM_MergeOnly)->Unit(benchmark::kMicrosecond);

void BM_MonthOfDotsOnly(benchmark::State& state) {
  setReminders();
  KSInterventionMethodModel::Days server;
  for (int i = 0; i < 1000; ++i) {
    auto day = std::make_shared<KSInterventionMethodModel>();
    day->dateText = dayText(i);
    server.push_back(std::move(day));
  }
  auto fetcher = std::make_shared<KSInterventionMethodModel>();
  // Merging once before the loop leaves just the 42 lookups in the measured time.
  fetcher->allMethodModels = KSInterventionMethodModel::addLocalRemindMethodForArray(server);
  const kit::Calendar calendar;
  std::vector<kit::Date> month;
  for (int i = 0; i < 42; ++i) month.push_back(calendar.date(2014, 3, 1 + i - 6));
  for (auto _ : state) {
    int dots = 0;
    for (kit::Date d : month)
      if (fetcher->dayOnDate(d)) ++dots;
    benchmark::DoNotOptimize(dots);
  }
}
BENCHMARK(BM_MonthOfDotsOnly)->Unit(benchmark::kMicrosecond);

}  // namespace
