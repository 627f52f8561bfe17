#pragma once
// Scripts the service's side of one submitted measurement: the record post
// (API 7) answered with a record identifier, then the advice fetch (API 8)
// answered with a risk level and advice items; and reads back what the
// client sent.
#include <string>
#include <utility>
#include <vector>

#include "kit/foundation/value.h"
#include "server/fake_server.h"

namespace kstest {

class RecordExchange {
 public:
  struct Advice {
    std::string recordId = "9001";
    std::string result = "您的测量结果正常";
    std::string level = "low";
    std::vector<std::pair<std::string, std::string>> items = {{"饮食建议", "清淡饮食，少盐少油。"},
                                                              {"运动建议", "每天快走三十分钟。"}};
  };

  // The server the client posts to (its client must already be installed).
  explicit RecordExchange(FakeServer& server);

  std::string postPath() const { return postPath_; }
  std::string advicePath() const { return advicePath_; }

  // The next post is stored and its advice answered.
  void answer(const Advice& advice);
  void answer() { answer(Advice{}); }
  // The next post fails with the service's "error" code.
  void failPost();

  // Record posts sent so far.
  std::vector<RecordedRequest> posts() const;
  size_t postCount() const { return posts().size(); }
  // The last post's data-type code and its record JSON, decoded.
  std::string lastDataType() const;
  kit::Value lastRecord() const;
  // The last post's record JSON text as sent (member order included).
  std::string lastRecordText() const;
  // The record identifiers the advice was fetched for.
  std::vector<std::string> adviceRecordIds() const;

 private:
  FakeServer& server_;
  std::string postPath_, advicePath_;
};

}  // namespace kstest
