/*
 * Queues scripted replies on a fake server and reads the client's requests back from that server's
 * log. Both paths are resolved once, in the constructor, so scripting and reading use the same
 * keys. Nothing is stored here about what was sent, so the readers reflect the log at the moment
 * of the call.
 */
#include "record_exchange.h"

#include "core/KSNetController.h"
#include "server/health_replies.h"

namespace kstest {

RecordExchange::RecordExchange(FakeServer& server) : server_(server) {
  auto net = KSNetController::sharedInstance();
  postPath_ = net->fetchTotalURLPathWithAPIType(Api::SaveRecord, "");
  advicePath_ = net->fetchTotalURLPathWithAPIType(Api::RecordAdvice, "");
}

void RecordExchange::answer(const Advice& advice) {
  server_.enqueue(postPath_, health::savedRecord(advice.recordId));
  server_.enqueue(advicePath_, health::advice(advice.result, advice.level, advice.items));
}

// Queues nothing for the advice path, unlike answer().
void RecordExchange::failPost() { server_.enqueue(postPath_, FakeReply::envelope(false, "error")); }

std::vector<RecordedRequest> RecordExchange::posts() const { return server_.requestsTo(postPath_); }

std::string RecordExchange::lastDataType() const {
  auto sent = posts();
  // Empty when nothing was posted yet, so a test can compare without checking the count first.
  return sent.empty() ? std::string() : sent.back().field("dataType");
}

std::string RecordExchange::lastRecordText() const {
  auto sent = posts();
  return sent.empty() ? std::string() : sent.back().field("dataJson");
}

kit::Value RecordExchange::lastRecord() const { return kit::readJson(lastRecordText()); }

std::vector<std::string> RecordExchange::adviceRecordIds() const {
  std::vector<std::string> ids;
  for (const auto& request : server_.requestsTo(advicePath_)) ids.push_back(request.field("recordId"));
  return ids;
}

}  // namespace kstest
