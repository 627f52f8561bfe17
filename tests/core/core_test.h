#pragma once
// The core's fixture: a fake server standing in for the service host, a
// schema-upgraded database, and helpers to wait for replies.
#include <memory>

#include "core/KSDataBaseUpGrade.h"
#include "core/KSNetController.h"
#include "core/KSRememberedAccounts.h"
#include "kit/components/remote_image.h"
#include "kit/foundation/shared.h"
#include "kit/net/http_client.h"
#include "kit/runtime/run_loop.h"
#include "kit/store/keychain.h"
#include "kit_test.h"
#include "server/fake_server.h"

namespace kstest {

class CoreTest : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    server = std::make_unique<FakeServer>();
    const std::string host = server->baseURL();
    kit::SharedInstance<KSNetController>::get([host] { return std::make_shared<KSNetController>(host); });
    std::make_shared<KSDataBaseUpGrade>()->checkUpGradeDataBase();
  }
  void TearDown() override {
    // Finish transfers before the server goes, so no completion outlives the test.
    settle();
    // Close the client's kept-alive connections first: the server would wait
    // out its keep-alive timeout (a second) on each one before stopping.
    kit::resetSharedInstances();
    server.reset();
    KitTest::TearDown();
  }

  // Runs the main loop until every transfer, every keychain ask and every
  // picture on its way (read and decoded on the pool) has finished and its
  // completion ran.
  void settle() {
    waitWhileWorking(
        [] {
          return kit::HttpClient::shared()->activeCount() == 0 && kit::Keychain::unanswered() == 0 &&
                 kit::RemoteImageLoader::shared()->pendingCount() == 0;
        },
        30);
    runUntilIdle();
  }

  // The path of an API number as the client posts it.
  std::string pathOf(Api api) {
    auto net = KSNetController::sharedInstance();
    return net->fetchTotalURLPathWithAPIType(api, "");
  }

  std::unique_ptr<FakeServer> server;
};

// The remembered password of a user name once the keychain has answered
// (empty: none); what was asked of the keychain before is done by then.
inline std::string rememberedPassword(const std::string& userName) {
  std::optional<std::string> answer;
  KSRememberedAccounts::passwordForUserName(userName, [&](const std::string& password) { answer = password; });
  EXPECT_TRUE(kit::RunLoop::main().runUntil([&] { return answer.has_value(); }, 60)) << "the keychain did not answer";
  return answer.value_or("");
}

}  // namespace kstest
