// links: core
// Reading a reply of 500 self-plan reminders as a successful fetch of all
// does: the JSON text parsed, every row read and its row measured, the fire
// times parsed, every notification cancelled, the 64 earliest still to come
// scheduled, and the notification list written. Target: under 50 ms.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/KSSynchronRemindModel.h"
#include "kit/devices/notifications/local_notification_scheduler.h"
#include "kit/foundation/paths.h"
#include "kit/foundation/value.h"

namespace {

std::string replyOf500() {
  kit::Value rows = kit::Value::array();
  for (int i = 0; i < 500; ++i) {
    char date[16], time[8];
    std::snprintf(date, sizeof date, "2099-%02d-%02d", i % 12 + 1, i % 28 + 1);
    std::snprintf(time, sizeof time, "%02d:%02d", i % 24, (i * 7) % 60);
    rows.push_back({{"healthMyPlanId", 1000 + i},
                    {"healthMyPlanDate", date},
                    {"healthMyPlanTime", time},
                    {"healthMyPlanTitle", "计划" + std::to_string(i)},
                    {"healthMyPlanRemark",
                     i % 3 ? "饭后半小时服用降压药一片，服药后静坐十分钟再测量血压并记录在健康档案中" : "散步"},
                    {"healthMyPlanType", i % 2 ? "用药" : "运动"}});
  }
  kit::Value reply{{"result", true}, {"code", "0000"}, {"dataJson", rows}};
  return reply.dump();
}

void BM_ReadFiveHundredReminders(benchmark::State& state) {
  std::string folder = (std::filesystem::temp_directory_path() / "kestova-bench-XXXXXX").string();
  if (!::mkdtemp(folder.data())) {
    state.SkipWithError("no temporary folder");
    return;
  }
  kit::paths::setDataRoot(folder);
  const std::string text = replyOf500();
  auto scheduler = kit::LocalNotificationScheduler::shared();
  for (auto _ : state) {
    kit::Value reply = kit::readJson(text);
    auto reminds = KSSynchronRemindModel::readAllReminds(reply);
    scheduler->synchronize();
    benchmark::DoNotOptimize(reminds);
  }
  state.counters["scheduled"] = static_cast<double>(scheduler->scheduledCount());
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}
BENCHMARK(BM_ReadFiveHundredReminders)->Unit(benchmark::kMillisecond);

}  // namespace
