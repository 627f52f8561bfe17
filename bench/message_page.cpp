// links: content
// Reading one reply page of ten messages into the conversation model: the
// JSON text parsed, each message filled and its text measured for its row
// height, the page put oldest first.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "content/KSMessageDetailModel.h"
#include "kit/foundation/value.h"

namespace {

std::string replyPage() {
  kit::Value content = kit::Value::array();
  for (int i = 9; i >= 0; --i) {
    std::string text = i % 2 ? "医生您好，我最近血压偏高，早上起来头晕，晚上也睡不好，请问需要调整用药吗？"
                             : "建议按时服药，少盐饮食，每天早晚各测一次血压并记录。";
    content.push_back({{"senderId", i % 2 ? "1024" : "77"},
                       {"senderType", i % 2 ? "mem" : "doc"},
                       {"revicerId", i % 2 ? "77" : "1024"},
                       {"revicerType", i % 2 ? "doc" : "mem"},
                       {"createTime", "2015-03-0" + std::to_string(i % 9 + 1) + " 10:00:00.0"},
                       {"content", text}});
  }
  kit::Value reply{{"result", true}, {"code", "0000"}, {"dataJson", {{"pageNum", 3}, {"content", content}}}};
  return reply.dump();
}

void BM_ReadMessagePage(benchmark::State& state) {
  const std::string text = replyPage();
  for (auto _ : state) {
    kit::Value reply = kit::readJson(text);
    int64_t pages = 0;
    auto page = KSMessageDetailModel::messagesOfReply(reply, pages);
    std::reverse(page.begin(), page.end());
    auto sorted = KSMessageDetailModel::sortMessageDetailModels(page, false);
    benchmark::DoNotOptimize(sorted);
  }
}
BENCHMARK(BM_ReadMessagePage)->Unit(benchmark::kMicrosecond);

}  // namespace
