#pragma once
// The ECG and exercise screens' fixture: the check-screen fixture with the
// fake server standing in for the service and, unless a test signs out, a
// signed-in member; the screen shown as the root of a navigation controller.
#include <memory>

#include "core/KSDataBaseUpGrade.h"
#include "core/KSNetController.h"
#include "core/KSUserModel.h"
#include "kit/foundation/shared.h"
#include "kit/net/http_client.h"
#include "measurement/check_screen_test.h"
#include "server/fake_server.h"
#include "server/health_replies.h"

namespace kstest {

class ServedCheckScreenTest : public CheckScreenTest {
 protected:
  void SetUp() override {
    CheckScreenTest::SetUp();
    server = std::make_unique<FakeServer>();
    const std::string host = server->baseURL();
    kit::SharedInstance<KSNetController>::get([host] { return std::make_shared<KSNetController>(host); });
    std::make_shared<KSDataBaseUpGrade>()->checkUpGradeDataBase();
    signIn();
  }
  void TearDown() override {
    waitForTransfers();
    CheckScreenTest::TearDown();
    server.reset();
  }
  static void signIn() {
    KSUserModel::currentUser()->accountId = kit::Value("1024");
    KSUserModel::currentUser()->accountCode = kit::Value("KS0001");
  }
  static void signOut() {
    KSUserModel::currentUser()->accountId = kit::Value();
    KSUserModel::currentUser()->accountCode = kit::Value();
  }
  void waitForTransfers() {
    waitFor([] { return kit::HttpClient::shared()->activeCount() == 0; });
    settle();
  }
  std::string pathOf(Api api) { return KSNetController::sharedInstance()->fetchTotalURLPathWithAPIType(api, ""); }
  template <class Screen>
  std::shared_ptr<Screen> showScreen() {
    auto screen = std::make_shared<Screen>();
    nav = std::make_shared<kit::NavigationController>(screen);
    kit::setRootViewController(ui->windowPtr(), nav);
    settle();
    return screen;
  }

  std::unique_ptr<FakeServer> server;
};

}  // namespace kstest
