// links: records
// Opening a review screen on a year of daily blood-pressure records: the
// 365-record history reply decoded into the record model's cache, a new
// screen built (view, boards, legend), its chart filled from the list and
// drawn, and the window rendered once. Target: under 16 ms, one frame.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "core/KSNetController.h"
#include "kit/net/json_response.h"
#include "kit/views/window.h"
#include "records/KSBloodPressureReviewViewController.h"
#include "records/KSHistoryReviewItemBaseView.h"

namespace {

std::string yearReplyBody() {
  kit::Value content = kit::Value::array();
  for (int day = 0; day < 365; ++day) {
    char time[32];
    // Newest first, as the service lists them.
    std::snprintf(time, sizeof time, "2015-%02d-%02d 08:30:00", 12 - day / 31 % 12, 28 - day % 28);
    content.push_back({{"entityId", 200000 + day},
                       {"createTime", time},
                       {"sbp", 110 + day % 60},
                       {"dbp", 70 + day % 30},
                       {"pulse", 60 + day % 40},
                       {"result", "血压正常"},
                       {"riskLevel", "low"}});
  }
  kit::Value reply{
      {"result", true}, {"code", nullptr}, {"dataJson", {{"pageNum", 1}, {"content", std::move(content)}}}};
  return reply.dump();
}

// Reaches the model's reply handler, as a query's completion would.
class BenchBloodPressureModel : public KSBloodPressureDataModel {
 public:
  using KSPagedHealthDataModel::historyPageHandler;
};

void BM_OpenReviewOnAYearOfRecords(benchmark::State& state) {
  kit::HttpResponse response;
  response.statusCode = 200;
  response.mimeType = "text/html";
  response.body = yearReplyBody();
  kit::JSONResponseSerializer serializer;
  serializer.acceptableContentTypes = {"text/html", "text/plain"};
  auto net = std::make_shared<KSNetController>("http://127.0.0.1:1");
  const kit::Value fields{{"recordType", "history"}, {"dataType", "xy"}};
  // The boards' classes, as the application registers them when it starts.
  KSHistoryReviewItemBaseView::registerClasses();
  auto window = std::make_shared<kit::Window>();
  window->makeKeyAndVisible();
  size_t points = 0;
  for (auto _ : state) {
    auto model = std::make_shared<BenchBloodPressureModel>();
    auto handler = model->historyPageHandler({});
    kit::OptError error;
    kit::Value object = serializer.decode(response, error);
    net->separateErrorTypeForOperation(Api::RecordList, fields, object, error,
                                       [&](const kit::Value& reply, const kit::OptError& e) { handler(e, reply); });
    auto screen = std::make_shared<KSBloodPressureReviewViewController>();
    screen->view()->setFrame({0, 108, 320, 460});
    window->addSubview(screen->view());
    screen->initDataWhenNetDataCallback(screen->recordsOf(model->cacheData), true);
    auto image = window->renderImage(2);
    benchmark::DoNotOptimize(image);
    points = screen->brokenLineChartView()->coordinateXAxis().size();
    screen->view()->removeFromSuperview();
  }
  if (points != 365) state.SkipWithError("the chart did not get every record");
}
BENCHMARK(BM_OpenReviewOnAYearOfRecords)->Unit(benchmark::kMillisecond);

}  // namespace
