// links: records
// A history reply of 500 blood-pressure records, from the reply body to the
// record model's cache: JSON decoding, the server client's classification of
// the envelope and the building of one record (with its advice) per object.
#include <benchmark/benchmark.h>

#include "core/KSNetController.h"
#include "kit/net/json_response.h"
#include "records/KSBloodPressureDataModel.h"

namespace {

std::string historyReplyBody(int count) {
  kit::Value content = kit::Value::array();
  for (int i = 0; i < count; ++i) {
    content.push_back({{"entityId", 100000 + i},
                       {"createTime", "2015-03-08 09:30:00"},
                       {"sbp", 110 + i % 60},
                       {"dbp", 70 + i % 30},
                       {"pulse", 60 + i % 40},
                       {"result", "收缩压偏高，舒张压正常"},
                       {"riskLevel", i % 2 ? "High" : "low"}});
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

void BM_BloodPressureHistoryReplyToCache(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  kit::HttpResponse response;
  response.statusCode = 200;
  response.mimeType = "text/html";
  response.body = historyReplyBody(count);
  kit::JSONResponseSerializer serializer;
  serializer.acceptableContentTypes = {"text/html", "text/plain"};
  auto net = std::make_shared<KSNetController>("http://127.0.0.1:1");
  auto model = std::make_shared<BenchBloodPressureModel>();
  const kit::Value fields{{"recordType", "history"}, {"dataType", "xy"}};
  size_t listed = 0;
  auto handler = model->historyPageHandler(
      [&](const kit::OptError&, const std::vector<std::shared_ptr<KSBloodPressureDataModel>>& records) {
        listed = records.size();
      });
  for (auto _ : state) {
    kit::OptError error;
    kit::Value object = serializer.decode(response, error);
    net->separateErrorTypeForOperation(Api::RecordList, fields, object, error,
                                       [&](const kit::Value& reply, const kit::OptError& e) { handler(e, reply); });
    if (listed != static_cast<size_t>(count)) state.SkipWithError("records missing");
    benchmark::DoNotOptimize(model->cacheData.data());
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_BloodPressureHistoryReplyToCache)->Arg(500)->Unit(benchmark::kMicrosecond);

}  // namespace
