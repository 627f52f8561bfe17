/*
 * Drives the step counting screen: where the weight comes from, starting and submitting a count,
 * the figures on the board, and the lock overlay. On appearing the screen fetches the member's
 * newest body record, because without a usable weight 开始 asks for one and does not count. The
 * shared step counter then reports to the screen through a handler block, which many tests call
 * directly to get exact steps and seconds. One button both starts and submits; its tag tells the
 * two roles apart, and while counting its title is the elapsed time. Counter, accelerometer and
 * application are shared objects, so their state outlives a single screen.
 */
#include <gtest/gtest.h>

#include "ecg_screen_test.h"
#include "kit/app/application.h"
#include "kit/components/top_bar_message.h"
#include "kit/devices/location/location_manager.h"
#include "kit/devices/motion/accelerometer.h"
#include "measurement/KSExerciseCheckViewController.h"
#include "ui/alert_driver.h"
#include "ui/golden.h"

namespace {

using ExerciseScreen = KSExerciseCheckViewController;

// Sets up a signed-in member of 60 kg, an accelerometer source and a location backend under the
// test's control, and a known brightness.
class ExerciseScreenTest : public kstest::ServedCheckScreenTest {
 protected:
  void SetUp() override {
    // The base comes first: it provides the server that replyWithBodyRecords() uses below.
    ServedCheckScreenTest::SetUp();
    walk = std::make_shared<kit::RecordedAccelerationSource>();
    kit::Accelerometer::sharedAccelerometer()->setSource(walk);
    location = std::make_shared<kit::SimulatedLocationBackend>();
    kit::LocationManager::setBackend(location);
    // The lock test expects this value to return after the screen was dimmed.
    kit::Application::sharedApplication()->setScreenBrightness(0.6);
    // The member's newest body record: 60 kg.
    replyWithBodyRecords(kstest::health::historyPage(
        kit::Value::array({kstest::health::bodyCompositionRecord(1, "2015-03-01 08:00:00", 60, 170, 20.8)})));
  }
  void TearDown() override {
    // The location manager is shared, so this test's backend is taken out before the next test
    // runs.
    kit::LocationManager::setBackend(nullptr);
    ServedCheckScreenTest::TearDown();
  }
  void replyWithBodyRecords(kstest::FakeReply reply) { server->setReply(pathOf(Api::RecordList), std::move(reply)); }
  // Waits for the body record, so that the weight is settled, or its alert is open, before the
  // test goes on.
  std::shared_ptr<ExerciseScreen> show() {
    auto screen = showScreen<ExerciseScreen>();
    waitForTransfers();
    return screen;
  }
  // What the step counter reports once a second, as it would.
  static void report(long steps, double seconds, kit::OptError error = std::nullopt) {
    KSStepCouner::sharedInstance()->handlerBlock()(steps, seconds, KSStepCouner::kStateRunning, 1.2, error);
  }
  long buttonTag(ExerciseScreen& s) { return s.startButton()->innerButton()->tag(); }
  std::string topMessage(ExerciseScreen& s) {
    auto message = kit::TopBarMessage::currentMessageInView(s.view());
    return message ? message->title() : "";
  }

  std::shared_ptr<kit::RecordedAccelerationSource> walk;
  std::shared_ptr<kit::SimulatedLocationBackend> location;
};

// Distance is 0.0009 km a step: 12345 steps give 11.1105, shown as 11.11. Calories also depend on
// the weight and are shown to three digits. The posted figure is a thousand times the shown one,
// as a whole number: 38.2 becomes 38200, and 0.00382 becomes 3.82 and then 4.
TEST_F(ExerciseScreenTest, TheBoardsNumbersAndThePostedCalories) {
  struct Case {
    long steps;
    std::string weight;
    double seconds;
    const char *distance, *calories, *posted, *time;
  };
  const std::vector<Case> cases = {
      {1, "60", 5, "0.0009", "0.00382", "4", "00:00:05"},
      {10000, "60", 3725, "9", "38.2", "38200", "01:02:05"},
      {12345, "65.5", 360000, "11.11", "51.5", "51500", "100:00:00"},
  };
  server->setReply(pathOf(Api::SaveRecord), kstest::health::savedRecord("steps-1"));
  auto screen = show();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.steps);
    // Replaces the fetched 60 kg before the report, so that the calories are worked out with this
    // case's weight.
    screen->setWeight(c.weight);
    report(c.steps, c.seconds);
    settle();
    EXPECT_EQ(screen->stepCountTextField()->text(), std::to_string(c.steps));
    EXPECT_EQ(screen->distanceCountTextField()->text(), c.distance);
    EXPECT_EQ(screen->caloryCountTextField()->text(), c.calories);
    EXPECT_EQ(buttonTitle(*screen), c.time);
    EXPECT_EQ(buttonTag(*screen), ExerciseScreen::kCountingTag);
    EXPECT_EQ(screen->totalElapsedTime(), c.seconds);

    // The reports bypass 开始, which would have filled in the date, and a submission without a date
    // is refused.
    screen->dateTextField()->setText("2015-03-08 09:00:00");
    // Forgets the posts of the case before, so that exactly one is expected each time.
    server->clearRequests();
    ASSERT_TRUE(ui->tapText(c.time));
    waitForTransfers();
    auto posts = server->requestsTo(pathOf(Api::SaveRecord));
    ASSERT_EQ(posts.size(), 1u);
    const auto record = kit::Value::parse(posts[0].field("dataJson"), nullptr, false);
    EXPECT_EQ(posts[0].field("dataType"), "jbq");
    EXPECT_EQ(record["stepCount"], std::to_string(c.steps));
    EXPECT_EQ(record["calories"], c.posted);
    EXPECT_EQ(record["distance"], c.distance);
    EXPECT_EQ(record["distanceUnit"], "km");
    EXPECT_EQ(record["createTime"], "2015-03-08 09:00:00");
    // The duration is posted as a number of seconds, while steps, calories and distance are posted
    // as text.
    EXPECT_EQ(record["duration"], c.seconds);
    // Submitted: "开始" again, the values stay.
    EXPECT_EQ(buttonTitle(*screen), "开始");
    EXPECT_EQ(buttonTag(*screen), ExerciseScreen::kStartTag);
    EXPECT_EQ(screen->stepCountTextField()->text(), std::to_string(c.steps));
    EXPECT_EQ(topMessage(*screen), "提交成功");
  }
  EXPECT_EQ(ExerciseScreen::attributeStringForTotalTimeWithTimeElapedCount(0), "00:00:00");
  // Parts of a second are cut off, not rounded: 59.9 must not turn into a minute.
  EXPECT_EQ(ExerciseScreen::attributeStringForTotalTimeWithTimeElapedCount(59.9), "00:00:59");
}

// The whole path with real counting and no direct reports: walking at two steps a second, counter,
// board, then submission, which also stops the counter.
TEST_F(ExerciseScreenTest, AWalkCountedFromStartToSubmit) {
  kit::Accelerometer::sharedAccelerometer()->setSource(std::make_shared<kit::SimulatedWalkSource>(2.0));
  server->setReply(pathOf(Api::SaveRecord), kstest::health::savedRecord("steps-2"));
  auto screen = show();
  EXPECT_EQ(screen->weight(), "60");
  EXPECT_EQ(buttonTitle(*screen), "开始");
  EXPECT_EQ(buttonTag(*screen), ExerciseScreen::kStartTag);
  EXPECT_TRUE(screen->progressView()->isHidden());
  EXPECT_TRUE(screen->segmentedControl()->isHidden());

  ASSERT_TRUE(ui->tapText("开始"));
  settle();
  EXPECT_EQ(screen->dateTextField()->text(), "2015-03-08 10:00:00");
  EXPECT_EQ(dotColour(*screen), "green");
  advance(10);
  EXPECT_EQ(buttonTitle(*screen), "00:00:09");
  EXPECT_EQ(screen->stepCountTextField()->text(), "19");
  // 19 steps * 0.0009 km = 0.0171 km.
  EXPECT_EQ(screen->distanceCountTextField()->text(), "0.0171");
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/measurement/golden/exercise_counting.png", {16, 200}));

  ASSERT_TRUE(ui->tapText("00:00:09"));
  waitForTransfers();
  EXPECT_EQ(KSStepCouner::sharedInstance()->currentType(), KSStepCouner::kStateStopped);
  ASSERT_EQ(server->requestsTo(pathOf(Api::SaveRecord)).size(), 1u);
  EXPECT_EQ(buttonTitle(*screen), "开始");
  EXPECT_EQ(dotColour(*screen), "red");
}

// A submission is refused for empty data or a missing start time, each with its own message and
// without a request. A failed post keeps the count, so the same button can send it again.
TEST_F(ExerciseScreenTest, SubmissionChecksAndAFailedPost) {
  auto screen = show();
  // Zero steps after some seconds: all zero, nothing sent.
  report(0, 4);
  settle();
  EXPECT_EQ(screen->stepCountTextField()->text(), "0");
  EXPECT_EQ(screen->caloryCountTextField()->text(), "0");
  EXPECT_EQ(screen->distanceCountTextField()->text(), "0");
  // A start time is set here, so the refusal can only come from the empty count.
  screen->dateTextField()->setText("2015-03-08 09:00:00");
  ASSERT_TRUE(ui->tapText("00:00:04"));
  EXPECT_EQ(topMessage(*screen), "不能提交空数据");
  // No start time.
  report(30, 20);
  settle();
  screen->dateTextField()->setText("");
  ASSERT_TRUE(ui->tapText("00:00:20"));
  EXPECT_EQ(topMessage(*screen), "请设置计步的时间，然后再次提交");
  // One wait covers both refused taps before the request list is checked.
  waitForTransfers();
  EXPECT_TRUE(server->requestsTo(pathOf(Api::SaveRecord)).empty());

  // A failed post: the alert, nothing reset; the button submits again.
  screen->dateTextField()->setText("2015-03-08 09:00:00");
  server->enqueue(pathOf(Api::SaveRecord), kstest::FakeReply::envelope(false, 500));
  ASSERT_TRUE(ui->tapText("00:00:20"));
  waitForTransfers();
  EXPECT_EQ(kstest::alertTitle(), "提交失败");
  ASSERT_TRUE(kstest::tapAlertButton("确定"));
  EXPECT_EQ(buttonTitle(*screen), "00:00:20");
  EXPECT_EQ(buttonTag(*screen), ExerciseScreen::kCountingTag);
  server->setReply(pathOf(Api::SaveRecord), kstest::health::savedRecord("steps-3"));
  ASSERT_TRUE(ui->tapText("00:00:20"));
  waitForTransfers();
  // The failed post and the repeated one; the two refused taps added nothing.
  EXPECT_EQ(server->requestsTo(pathOf(Api::SaveRecord)).size(), 2u);
  EXPECT_EQ(buttonTitle(*screen), "开始");
}

// A fetched weight is taken over only if the alert would accept it as well, so 0 and 250 count as
// unknown. Having no record is normal and stays quiet until 开始; a failed request opens the weight
// alert at once.
TEST_F(ExerciseScreenTest, WeightFromTheNewestRecordOnlyWithinTheAlertsRange) {
  struct Case {
    const char* name;
    kstest::FakeReply reply;
    std::string weight;
    bool alertAtOnce;
  };
  using namespace kstest::health;
  const std::vector<Case> cases = {
      {"65 kg", historyPage(kit::Value::array({bodyCompositionRecord(1, "2015-03-01 08:00:00", 65, 170, 22)})), "65",
       false},
      {"no weight", historyPage(kit::Value::array({bodyCompositionRecord(1, "2015-03-01 08:00:00", nullptr, 170, 22)})),
       "", false},
      {"0 kg", historyPage(kit::Value::array({bodyCompositionRecord(1, "2015-03-01 08:00:00", 0, 170, 22)})), "",
       false},
      {"250 kg", historyPage(kit::Value::array({bodyCompositionRecord(1, "2015-03-01 08:00:00", 250, 170, 22)})), "",
       false},
      {"no records", historyPage(kit::Value::array()), "", false},
      {"a new member: the server has none", noRecord(), "", false},
      {"failure", kstest::FakeReply::envelope(false, 500), "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    replyWithBodyRecords(c.reply);
    auto screen = show();
    EXPECT_EQ(screen->weight(), c.weight);
    EXPECT_EQ(kstest::alertTitle().value_or(""), c.alertAtOnce ? ExerciseScreen::kWeightAlertTitle : "");
    if (c.alertAtOnce) {
      // Closes the first alert, so that the one checked below must come from the tap on 开始.
      ASSERT_TRUE(kstest::tapAlertButton("取消"));
    }
    if (c.weight.empty()) {
      // Start asks for it and does not count.
      ASSERT_TRUE(ui->tapText("开始"));
      settle();
      EXPECT_EQ(kstest::alertTitle(), ExerciseScreen::kWeightAlertTitle);
      EXPECT_NE(KSStepCouner::sharedInstance()->currentType(), KSStepCouner::kStateRunning);
      ASSERT_TRUE(kstest::tapAlertButton("取消"));
    }
    // Removes this case's screen before the next reply is set and a new screen fetches it.
    kit::setRootViewController(ui->windowPtr(), nullptr);
    nav.reset();
    settle();
  }
}

// Both limits are included: 20 and 200 enable 确定, while 19.9, 200.1 and an empty field do not.
TEST_F(ExerciseScreenTest, TheWeightAlertTakesTwentyToTwoHundred) {
  replyWithBodyRecords(kstest::health::historyPage(kit::Value::array()));
  auto screen = show();
  ASSERT_TRUE(ui->tapText("开始"));
  settle();
  ASSERT_EQ(kstest::alertTitle(), ExerciseScreen::kWeightAlertTitle);
  EXPECT_EQ(kstest::alertButtonTitles(), (std::vector<std::string>{"取消", "确定"}));
  EXPECT_EQ(kstest::alertTextField(0)->keyboardType(), kit::KeyboardType::DecimalPad);
  // The order matters: the last entry stays in the field and is the weight confirmed after the
  // loop, so it has to be a valid one.
  const std::vector<std::pair<std::string, bool>> inputs = {{"19.9", false}, {"200.1", false}, {"", false},
                                                            {"20", true},    {"200", true},    {"65.5", true}};
  // Index 1 is 确定, after 取消 at index 0.
  auto confirm = [] { return kstest::visibleAlert()->buttonAtIndex(1); };
  for (const auto& [text, enabled] : inputs) {
    SCOPED_TRACE(text);
    // Empties the field first, so that the typed text is not added to the previous case's.
    kstest::alertTextField(0)->setText("");
    if (!text.empty()) {
      ASSERT_TRUE(kstest::typeIntoAlert(0, text));
    }
    kstest::visibleAlert()->updateFirstOtherButton();
    EXPECT_EQ(confirm()->isEnabled(), enabled);
  }
  ASSERT_TRUE(kstest::tapAlertButton("确定"));
  EXPECT_EQ(screen->weight(), "65.5");
  // Start again: counting from zero.
  ASSERT_TRUE(ui->tapText("开始"));
  settle();
  EXPECT_EQ(KSStepCouner::sharedInstance()->currentType(), KSStepCouner::kStateRunning);
}

// The login check comes before the weight check: with nobody signed in and no weight known, 开始
// opens no weight alert, sets no date and starts no counting.
TEST_F(ExerciseScreenTest, StartPassesTheLoginGate) {
  signOut();
  auto screen = show();
  EXPECT_TRUE(server->requestsTo(pathOf(Api::RecordList)).empty());  // no weight fetched for nobody
  ASSERT_TRUE(ui->tapText("开始"));
  settle();
  EXPECT_NE(KSStepCouner::sharedInstance()->currentType(), KSStepCouner::kStateRunning);
  EXPECT_EQ(screen->dateTextField()->text(), "");
  EXPECT_FALSE(kstest::alertTitle());
}

// The counter may report the same failure every second. While the alert is open further reports
// add none, and after it is closed the next report may open a new one.
TEST_F(ExerciseScreenTest, OneCounterFailureAlertAtATime) {
  auto screen = show();
  const auto error = kit::Error::make("CMErrorDomain", 105, "请在设置中允许Kestova健康获取您的运动记录");
  report(0, 0, error);
  report(0, 1, error);
  settle();
  EXPECT_EQ(kstest::openAlertCount(), 1u);
  EXPECT_EQ(kstest::alertTitle(), ExerciseScreen::kCounterFailedTitle);
  EXPECT_EQ(kstest::alertMessage(), "请在设置中允许Kestova健康获取您的运动记录");
  ASSERT_TRUE(kstest::tapAlertButton("确定"));
  report(0, 2, error);
  settle();
  EXPECT_EQ(kstest::openAlertCount(), 1u);
}

TEST_F(ExerciseScreenTest, LockingDimsAndKeepsTheDisplayAwakeUntilUnlocked) {
  auto app = kit::Application::sharedApplication();
  app->becomeActive();
  auto screen = show();
  auto item = screen->navigationItem()->rightBarButtonItem();
  ASSERT_TRUE(item);
  EXPECT_EQ(item->title(), "锁屏");
  EXPECT_DOUBLE_EQ(screen->orignalBrightness(), 0.6);

  report(120, 65);
  settle();
  ASSERT_TRUE(ui->tapText("锁屏"));
  const auto& overlay = screen->lockScreenView();
  // The overlay hangs in the window and not in the screen's view, so it covers the navigation bar
  // too.
  EXPECT_EQ(overlay->superview(), ui->windowPtr());
  EXPECT_FALSE(overlay->isHidden());
  EXPECT_EQ(overlay->frame(), ui->window().bounds());
  EXPECT_TRUE(app->isIdleTimerDisabled());
  EXPECT_DOUBLE_EQ(app->screenBrightness(), 0.1);
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/measurement/golden/exercise_locked.png", {16, 200}));

  // Leaving the application restores; coming back dims again.
  app->resignActive();
  EXPECT_FALSE(app->isIdleTimerDisabled());
  EXPECT_DOUBLE_EQ(app->screenBrightness(), 0.6);
  app->becomeActive();
  EXPECT_TRUE(app->isIdleTimerDisabled());
  EXPECT_DOUBLE_EQ(app->screenBrightness(), 0.1);

  // Sliding to the end fades the overlay out in 0.25 s.
  overlay->lockLabel()->didSlideUnlocked()();
  advance(0.1);
  EXPECT_GT(overlay->presentationAlpha(), 0);
  EXPECT_FALSE(overlay->isHidden());
  // The idle timer is given back when the fade has finished, not when the slide ends.
  EXPECT_TRUE(app->isIdleTimerDisabled());
  advance(0.2);
  EXPECT_TRUE(overlay->isHidden());
  // Hidden but opaque again, so that the next lock shows the overlay at full strength.
  EXPECT_DOUBLE_EQ(overlay->alpha(), 1);
  EXPECT_FALSE(app->isIdleTimerDisabled());
  EXPECT_DOUBLE_EQ(app->screenBrightness(), 0.6);
  // Once unlocked, coming back changes nothing.
  app->resignActive();
  app->becomeActive();
  EXPECT_DOUBLE_EQ(app->screenBrightness(), 0.6);

  // Locking again reuses the overlay.
  ASSERT_TRUE(ui->tapText("锁屏"));
  EXPECT_FALSE(overlay->isHidden());
  EXPECT_EQ(overlay, screen->lockScreenView());
}

// Leaving stops the shared counter, which would otherwise go on reporting to a screen out of view.
// On return the button offers a new start and the lock item is back.
TEST_F(ExerciseScreenTest, LeavingStopsTheCounterAndTakesTheLockItemAway) {
  auto screen = show();
  ASSERT_TRUE(ui->tapText("开始"));
  settle();
  ASSERT_EQ(KSStepCouner::sharedInstance()->currentType(), KSStepCouner::kStateRunning);
  advance(3);
  nav->pushViewController(std::make_shared<kit::ViewController>(), false);
  settle();
  EXPECT_EQ(KSStepCouner::sharedInstance()->currentType(), KSStepCouner::kStateStopped);
  EXPECT_FALSE(screen->navigationItem()->rightBarButtonItem());
  nav->popViewControllerAnimated(false);
  settle();
  EXPECT_EQ(buttonTitle(*screen), "开始");
  EXPECT_EQ(buttonTag(*screen), ExerciseScreen::kStartTag);
  EXPECT_TRUE(screen->navigationItem()->rightBarButtonItem());
}

// The screen puts its lock item only into an empty place, but on leaving it clears that place
// whoever filled it.
TEST_F(ExerciseScreenTest, AnItemAlreadyThereIsKeptThenRemoved) {
  // Built by hand and not with show(), because the item has to be there before the screen appears.
  auto screen = std::make_shared<ExerciseScreen>();
  auto own = kit::BarButtonItem::itemWithTitle("其他");
  screen->navigationItem()->setRightBarButtonItem(own);
  nav = std::make_shared<kit::NavigationController>(screen);
  kit::setRootViewController(ui->windowPtr(), nav);
  waitForTransfers();
  EXPECT_EQ(screen->navigationItem()->rightBarButtonItem(), own);
  nav->pushViewController(std::make_shared<kit::ViewController>(), false);
  settle();
  EXPECT_FALSE(screen->navigationItem()->rightBarButtonItem());
}

}  // namespace
