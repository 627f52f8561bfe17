#pragma once
// The launched application with the drawer's personal centre and the
// settings tab within reach: the starter pages and the menu's guide already
// seen, a member to sign in, and the fake server answering saved answers
// (API 21) by question code.
#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/KSDataHelper.h"
#include "core/KSUserModel.h"
#include "core/KSViewGuidePageControlModel.h"
#include "core/KSViewGuidePageDataModel.h"
#include "kit/foundation/user_defaults.h"
#include "launch_test.h"
#include "shell/KSLeftSideViewController.h"
#include "ui/alert_driver.h"
#include "ui/golden.h"

namespace kstest {

class CentreTest : public LaunchTest {
 protected:
  void SetUp() override {
    LaunchTest::SetUp();
    kit::UserDefaults::standardUserDefaults()->setBool(true, "PresentStarterPagesForVersion1.2.0");
    server->setResponder(pathOf(Api::QuestionnaireAnswers), [this](const RecordedRequest& request) {
      std::lock_guard lock(savedMutex);
      if (failAnswers) return FakeReply::envelope(false, 500, "服务器忙");
      auto it = saved.find(request.field("questionCode"));
      return FakeReply::envelope(true, nullptr, it == saved.end() ? kit::Value::array() : it->second);
    });
    beforeLaunch();
    launch();
    settle();
    fastForwardBy(1.0);
    markGuideShown("KSLeftSideViewController");
  }

  virtual void beforeLaunch() {}

  static void markGuideShown(const std::string& className) {
    KSDataHelper::sharedInstance()->guideControlModel()->guidePageDataModel()->changeValueAs(
        true, KSViewGuidePageControlModel::guideKeyForClass(className));
  }
  static kit::Value answer(const std::string& code, const std::string& text) {
    return kit::Value{{"optionCode", code}, {"answer", text}};
  }
  void saveAnswers(const std::string& questionCode, kit::Value records) {
    std::lock_guard lock(savedMutex);
    saved[questionCode] = std::move(records);
  }
  void setAnswersFail(bool fail) {
    std::lock_guard lock(savedMutex);
    failAnswers = fail;
  }
  // The question codes asked for since the last clearRequests, in order.
  std::vector<std::string> askedQuestionCodes() {
    std::vector<std::string> codes;
    for (const auto& r : server->requestsTo(pathOf(Api::QuestionnaireAnswers)))
      codes.push_back(r.field("questionCode"));
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    return codes;
  }

  static void signIn() {
    auto user = KSUserModel::currentUser();
    user->accountId = kit::Value("1001");
    user->accountCode = kit::Value("KS0001");
    user->userName = kit::Value("林晓");
    user->gender = kit::Value("F");
    user->age = kit::Value(34);
    user->stature = kit::Value("172");
  }

  std::shared_ptr<KSLeftSideViewController> menu() {
    return std::dynamic_pointer_cast<KSLeftSideViewController>(delegate->leftSideVC());
  }
  // What the screen's frames do between events: lay out what changed (tables
  // ask for their cells then), let replies arrive, run the clock on.
  void settleScreen() {
    for (int i = 0; i < 2; ++i) {
      ui->window().layoutIfNeeded();
      settle();
      fastForwardBy(1.0);
    }
    ui->window().layoutIfNeeded();
  }
  void openMenu() {
    delegate->drawerController()->openDrawerSide(kit::DrawerSide::Left, false);
    settleScreen();
  }
  void closeMenu() {
    delegate->drawerController()->closeDrawerAnimated(false);
    settleScreen();
  }
  void reopenMenu() {
    closeMenu();
    openMenu();
  }
  void tapAndSettle(const std::string& text) {
    ASSERT_TRUE(ui->tapText(text)) << ui->describe();
    settleScreen();
  }

  // Taps the visible row of the table showing the title, as a finger on the cell would.
  void tapRowTitled(const std::shared_ptr<kit::TableView>& table, const std::string& title) {
    table->layoutIfNeeded();
    for (const auto& cell : table->visibleCells())
      if (cell->textLabel()->text() == title) {
        ASSERT_TRUE(ui->tap(cell));
        settleScreen();
        return;
      }
    FAIL() << "no row " << title << "\n" << ui->describe();
  }
  // The settings tab in front.
  void openSettings() {
    auto tabs = delegate->tabBarController();
    ASSERT_TRUE(ui->tap(tabs->tabBar()->buttonForItem(tabs->tabBar()->items()[3])));
    settleScreen();
  }
  kit::NavigationControllerPtr settingsNavigation() { return delegate->settingTableVC()->navigationController(); }
  // A screen pushed on the settings tab.
  template <class Screen>
  std::shared_ptr<Screen> pushOnSettings() {
    openSettings();
    auto screen = std::make_shared<Screen>();
    screen->setHidesBottomBarWhenPushed(true);
    settingsNavigation()->pushViewController(screen, false);
    settleScreen();
    return screen;
  }

  std::mutex savedMutex;
  std::map<std::string, kit::Value> saved;
  bool failAnswers = false;
};

}  // namespace kstest
