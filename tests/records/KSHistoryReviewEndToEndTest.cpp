// The health history against the local service: measurements posted by the
// record model come back in the history home's chart, board and advice.
#include <gtest/gtest.h>

#include <string>

#include "kit/components/progress_hud.h"
#include "kit/controllers/navigation_controller.h"
#include "records/KSBloodPressureDataModel.h"
#include "records/KSBloodPressureReviewViewController.h"
#include "records/KSReviewHomeCheckResultVC.h"
#include "service/service_test.h"
#include "ui/ui_driver.h"

namespace {

// Signs a member in against the service and keeps a navigation stack in a visible window. A test
// pushes the history home onto that stack and works it through ui.
class KSHistoryReviewEndToEndTest : public kstest::ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    registerAndSignIn("13912340002");
    window = std::make_shared<kit::Window>();
    window->makeKeyAndVisible();
    // A plain controller is the root, so a home pushed by a test has something beneath it and can
    // be popped.
    nav = std::make_shared<kit::NavigationController>(std::make_shared<kit::ViewController>());
    kit::setRootViewController(window, nav);
    ui = std::make_unique<kstest::UIDriver>(window);
  }
  void TearDown() override {
    // Outstanding work is drained while the window and stack still exist; the driver goes before
    // the window it was built on, and the base tears down last.
    settle();
    ui.reset();
    nav.reset();
    window.reset();
    ServiceTest::TearDown();
  }
  // Returns once the model's callback has run. The callback writes to locals by reference, so it
  // has to come before they go out of scope. A failed ASSERT here leaves the helper, not the test
  // that called it.
  void postBloodPressure(const char* sys, const char* dia, const char* pulse, const char* time) {
    auto record = std::make_shared<KSBloodPressureDataModel>();
    bool done = false;
    kit::OptError error;
    record->postSystolicPressureData(
        sys, dia, pulse, time, [&](const kit::OptError& e, const kit::Value&) { error = e, done = true; }, false);
    ASSERT_TRUE(waitFor([&] { return done; }));
    ASSERT_FALSE(error) << error->localizedDescription;
  }

  std::shared_ptr<kit::Window> window;
  std::shared_ptr<kit::NavigationController> nav;
  std::unique_ptr<kstest::UIDriver> ui;
};

TEST_F(KSHistoryReviewEndToEndTest, PostedMeasurementsFillTheChartAndTheNewestItsBoardAndAdvice) {
  // Posted oldest first: the chart must then read 118, 152, while the board takes the later
  // record.
  postBloodPressure("118", "76", "66", "2015-03-06 08:00:00");
  postBloodPressure("152", "96", "81", "2015-03-08 07:30:00");
  auto home = KSReviewHomeCheckResultVC::initWithItemReviewType(kKSHealthCheckTypeBloodPressure);
  nav->pushViewController(home, false);
  auto screen = home->bloodPressureReviewVC();
  // A badge with words is the sign that both the records and the advice have arrived.
  ASSERT_TRUE(waitFor([&] {
    ui->advance(0.2);
    settle();
    return !screen->stateButton()->titleForState(kit::ControlStateNormal).value_or("").empty();
  }));
  EXPECT_EQ(screen->sysDataArray(), (std::vector<kit::Value>{"118", "152"}));
  auto board = screen->dataContentView();
  EXPECT_EQ(board->firstValueLabel()->text(), "152 mmHg");
  EXPECT_EQ(board->secondValueLabel()->text(), "96 mmHg");
  EXPECT_EQ(board->thirdValueLabel()->text(), "81 BPM");
  // The service's own advice for the newest record.
  auto advice = screen->shownRecord()->adviceModel;
  ASSERT_TRUE(advice);
  EXPECT_FALSE(advice->adviceString().empty());
  // The badge's words, in the lines it takes.
  std::string badge = screen->stateButton()->titleForState(kit::ControlStateNormal).value_or("");
  // Line breaks are taken out so that the words compare equal however the badge wraps them.
  std::erase(badge, '\n');
  EXPECT_EQ(badge, advice->riskDescription);

  // The records around a picked day replace the list.
  screen->loadRecordsAroundPickedDate(kit::Date::now());
  ASSERT_TRUE(waitFor([&] {
    ui->advance(0.2);
    settle();
    return kit::ProgressHUD::allHUDsForView(screen->view()).empty();
  }));
  // Two, not four: the same two records come back and are not added to those already drawn.
  EXPECT_EQ(screen->drawnRecords().size(), 2u);
  nav->popViewControllerAnimated(false);
}

}  // namespace
