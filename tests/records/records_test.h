#pragma once
// The records' fixture: a signed-in member, the fake server standing in for
// the service, and readers of what a record exchange sent.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/KSUserModel.h"
#include "core/core_test.h"
#include "records/KSHealthDataModel.h"
#include "server/health_replies.h"
#include "ui/base/NSDate+Addition.h"

namespace kstest {

class RecordsTest : public CoreTest {
 protected:
  static constexpr const char* kAccountId = "1024";

  void SetUp() override {
    CoreTest::SetUp();
    KSUserModel::currentUser()->accountId = kit::Value(kAccountId);
    KSUserModel::currentUser()->accountCode = kit::Value("KS0001");
  }

  std::string postPath() { return pathOf(Api::SaveRecord); }
  std::string advicePath() { return pathOf(Api::RecordAdvice); }
  std::string queryPath() { return pathOf(Api::RecordList); }

  // The one request sent to a path.
  RecordedRequest onlyRequestTo(const std::string& path) {
    auto requests = server->requestsTo(path);
    EXPECT_EQ(requests.size(), 1u) << path;
    return requests.empty() ? RecordedRequest{} : requests.back();
  }
  // A form field that carries JSON text, decoded.
  static kit::Value jsonField(const RecordedRequest& request, const std::string& name) {
    return kit::readJson(request.field(name));
  }
  static kit::Value queryJson(const RecordedRequest& request) { return jsonField(request, "queryJson"); }
  static kit::Value dataJson(const RecordedRequest& request) { return jsonField(request, "dataJson"); }

  // "yyyy-MM-dd" of now shifted by whole days (the tests' clock is pinned).
  static std::string dayText(int days);

  // What a records block received.
  template <class Record>
  struct Listed {
    int calls = 0;
    kit::OptError error;
    std::vector<std::shared_ptr<Record>> records;
    KSHealthDataRecordsBlock<Record> block() {
      return [this](const kit::OptError& e, const std::vector<std::shared_ptr<Record>>& r) {
        ++calls;
        error = e;
        records = r;
      };
    }
  };
  struct Replied {
    int calls = 0;
    kit::OptError error;
    kit::Value reply;
    KSHealthDataFinishedBlock block() {
      return [this](const kit::OptError& e, const kit::Value& r) {
        ++calls;
        error = e;
        reply = r;
      };
    }
  };
  struct Completed {
    int calls = 0;
    kit::OptError error;
    KSHealthDataLatestBlock block() {
      return [this](const kit::OptError& e) {
        ++calls;
        error = e;
      };
    }
  };
};

}  // namespace kstest
