#pragma once
// The content tests' fixture: the core fixture with a signed-in member of
// organisation "ORG7", and the paths of the doctor and message APIs.
#include <string>

#include "core/KSUserModel.h"
#include "core/core_test.h"
#include "server/content_replies.h"

namespace kstest {

class ContentTest : public CoreTest {
 protected:
  static constexpr const char* kAccountId = "1024";

  void SetUp() override {
    CoreTest::SetUp();
    signIn();
  }

  void signIn() {
    auto user = KSUserModel::currentUser();
    user->accountId = kit::Value(kAccountId);
    user->accountCode = kit::Value("KS0001");
    user->orgCode = kit::Value("ORG7");
    user->avatarPath = std::nullopt;
  }

  // The requests posted to one API, in order.
  std::vector<RecordedRequest> requestsOf(Api api) { return server->requestsTo(pathOf(api)); }
};

}  // namespace kstest
