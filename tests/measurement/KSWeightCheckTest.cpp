/*
 * Runs the weight check screen against a simulated body scale and a fake post exchange. With a
 * scale, one press of the button asks for a reading, which fills the fields and turns the button
 * from "开始" to "提交", and the next press posts it. With the setting "Type_9" stored as false, the
 * tests type weight and time themselves and the first press already submits. The member's stature
 * lives in the shared current user and decides the BMI, the profile sent to the scale and whether
 * a typed weight can be posted. Scales, settings and replies are set up before the step that uses
 * them.
 */
#include <gtest/gtest.h>

#include "check_screens_test.h"
#include "core/KSDataHelper.h"
#include "core/KSLoginNavigationController.h"
#include "instruments/body_scale_simulator.h"
#include "kit/components/progress_hud.h"
#include "kit/components/top_bar_message.h"
#include "measurement/KSWeightCheckViewController.h"
#include "profile/KSHistoricalInfoCollectionHomeViewController.h"
#include "profile/KSProfileClasses.h"
#include "shell/KSMainNavigationViewController.h"
#include "ui/alert_driver.h"

namespace {

namespace cls = KSCheckScreenClass;
using kit::Value;
using Scale = simulators::BodyScaleSimulator;
using Panel = KSBLEConnectionProgressView;
using WeightScreen = KSWeightCheckViewController;

class KSWeightCheckTest : public kstest::CheckScreensTest {
 protected:
  // Each test starts from 170 cm; the user object is shared, so a stature set by an earlier test
  // would otherwise carry over.
  void SetUp() override {
    CheckScreensTest::SetUp();
    setStature("170");
  }
  static void setStature(const std::string& cm) {
    // An empty text clears the stature altogether, which is not the same as storing an empty
    // value.
    KSUserModel::currentUser()->stature = cm.empty() ? std::optional<Value>() : std::optional<Value>(Value(cm));
  }
  std::shared_ptr<WeightScreen> showWeight() { return showScreen<WeightScreen>(cls::kWeight); }
  static std::string now() { return KSDataHelper::fetchRightNowTimeStringWithFormatyyyyMMddHHmmss(); }
  // Setting the text alone works out no BMI; that happens at the end of editing, so the delegate
  // method is called by hand.
  static void typeWeight(WeightScreen& screen, const std::string& weight) {
    screen.weigthTextField()->setText(weight);
    screen.textFieldDidEndEditing(*screen.weigthTextField());
  }
  // The order is basal rate, fat rate, bone, muscle, inner fat level, water rate. Expected lists
  // have to follow it.
  static std::vector<std::string> boardTexts(WeightScreen& screen) {
    const auto& b = screen.bodyCompositionView();
    return {b->BMRLabel()->text(),          b->fatRateLabel()->text(),       b->boneWeightLabel()->text(),
            b->muscleWeightLabel()->text(), b->innerFatLevelLabel()->text(), b->waterRateLabel()->text()};
  }
  // The user commands the scale received.
  static std::vector<kit::Bytes> commands(const Scale& scale) {
    std::vector<kit::Bytes> sent;
    for (const auto& w : scale.peripheral()->writes()) sent.push_back(w.value);
    return sent;
  }
};

TEST_F(KSWeightCheckTest, ChecksAndTheBMIOfATypedWeight) {
  storeDataInputSetting(Value::array({{{"Type_9", false}}}));
  auto screen = showWeight();
  struct Case {
    const char *weight, *time, *message;  // empty message: passes
  };
  // The time is checked before the weight: the first case breaks both rules and gets the message
  // about the time. Both ends of the range are allowed. A BMI of 5 at 170 cm is 5 × 2.89 = 14.45
  // kg, so 14.4 fails and 14.5 passes.
  const Case cases[] = {
      {"0", "", "请填写测量时间"},
      {"150", "2026-12-14 07:00:00", ""},
      {"150.1", "2026-12-14 07:00:00", "体重合适的输入范围为14.5 ~ 150"},
      {"0", "2026-12-14 07:00:00", "体重合适的输入范围为14.5 ~ 150"},
      // Under a BMI of 5 for 170 cm, which no record holds.
      {"14.4", "2026-12-14 07:00:00", "体重合适的输入范围为14.5 ~ 150"},
      {"14.5", "2026-12-14 07:00:00", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.weight);
    screen->weigthTextField()->setText(c.weight);
    screen->dateTextField()->setText(c.time);
    const bool passes = std::string(c.message).empty();
    // With false the check only gives its verdict; with true it shows the message as well.
    EXPECT_EQ(screen->isValidToSubmitForTips(false), passes);
    if (passes) continue;
    EXPECT_FALSE(screen->isValidToSubmitForTips(true));
    EXPECT_EQ(messageIn(screen->view()), c.message);
  }

  // BMI from 170 cm: only a weight above 1 kg moves the field and the chart.
  auto chart = screen->bmiIndicatorView();
  // 65 / 2.89 is 22.49, shown as 22.5. The chart gets the unrounded value, which the tolerance of
  // 1e-4 tells apart from 22.5.
  typeWeight(*screen, "65.0");
  EXPECT_EQ(screen->BMITextField()->text(), "22.5");
  EXPECT_NEAR(chart->BMIValue(), 65.0 / (1.7 * 1.7), 1e-4);
  // Exactly 1 kg is not above the limit, so the field keeps the BMI of the weight before.
  typeWeight(*screen, "1.0");
  EXPECT_EQ(screen->BMITextField()->text(), "22.5");
  // 1.5 / 2.89 is 0.52: the field shows it as it is, while the chart stops at its lower end of 10.
  typeWeight(*screen, "1.5");
  EXPECT_EQ(screen->BMITextField()->text(), "0.5");
  EXPECT_EQ(chart->BMIValue(), 10);  // clamped
  // No stature, no BMI.
  setStature("");
  // Without a stature the earlier 0.5 stays; it is not cleared.
  typeWeight(*screen, "80.0");
  EXPECT_EQ(screen->BMITextField()->text(), "0.5");
  // A stature filled in meanwhile counts when the screen shows again.
  setStature("160");
  // The 80.0 typed before is still in the field, so showing the screen works out 80 / 2.56 =
  // 31.25, which reads 31.2.
  screen->viewWillAppear(false);
  EXPECT_EQ(screen->BMITextField()->text(), "31.2");
}

TEST_F(KSWeightCheckTest, TheScaleIsAskedWithTheFixedProfileAndItsReadingPosted) {
  setStature("172");
  // The scale has to exist before the screen is shown, so that the screen's search can find it.
  Scale scale(sharedBackend());
  auto screen = showWeight();
  advance(1);
  ASSERT_EQ(panelState(*screen), Panel::kStateConnected);
  EXPECT_EQ(buttonTitle(*screen), "开始");
  // Connecting alone brings no values; they come with the reading that a press asks for.
  EXPECT_EQ(boardTexts(*screen), std::vector<std::string>(6, ""));

  ASSERT_TRUE(press(*screen));
  settle();
  ASSERT_EQ(scale.commandsAnswered(), 1);
  // Only the stature of 172 comes from the member here; the other arguments are the same for a
  // member of another height.
  EXPECT_EQ(commands(scale).back(), KSBodyStatusCheckAccessory::userCommand(1, 3, 2, 172, 25, 1));
  // Read before the clock is moved on, so that it can equal the time the screen has put on the
  // reading.
  const std::string stamped = now();
  EXPECT_EQ(screen->weigthTextField()->text(), "65.20");
  EXPECT_EQ(screen->dateTextField()->text(), stamped);
  // 65.20 / (1.72 × 1.72) is 22.04, shown with one decimal.
  EXPECT_EQ(screen->BMITextField()->text(), "22.0");
  EXPECT_EQ(boardTexts(*screen), (std::vector<std::string>{"1530", "30", "3", "45.2", "7", "55.1"}));
  EXPECT_EQ(buttonTitle(*screen), "提交");
  advance(0.5);
  expectGolden("weight_reading");

  // The reply has to be set before the press that posts.
  exchange->answer();
  ASSERT_TRUE(press(*screen));
  settleNet();
  ASSERT_EQ(exchange->postCount(), 1u);
  EXPECT_EQ(exchange->lastDataType(), "tcf");
  // The record carries the texts as the screen shows them, so 65.20 keeps its last zero and every
  // value is a string.
  EXPECT_EQ(exchange->lastRecord(), Value({{"createTime", stamped},
                                           {"height", "172"},
                                           {"heightUnit", "cm"},
                                           {"weight", "65.20"},
                                           {"weightUnit", "kg"},
                                           {"bmi", "22.0"},
                                           {"adiposerate", "30"},
                                           {"moisture", "55.1"},
                                           {"visceralfat", "7"},
                                           {"bone", "3"},
                                           {"muscle", "45.2"},
                                           {"basalRate", "1530"}}));
  // One update goes out for the stored record, with the type as a number.
  EXPECT_EQ(updates, std::vector<Value>{Value::object({{"type", 9}})});
  // After a scale's reading is stored the button offers a new measurement, and the second segment
  // is selected.
  EXPECT_EQ(buttonTitle(*screen), "开始");
  EXPECT_EQ(screen->segmentedControl()->selectedSegmentIndex(), 1);
  advance(1);
  expectGolden("weight_advice");
}

// A new connection shows empty values and nothing of the reading before
// it: not its time either.
TEST_F(KSWeightCheckTest, ANewConnectionShowsNothingOfTheEarlierReading) {
  setStature("172");
  Scale scale(sharedBackend());
  auto screen = showWeight();
  advance(1);
  ASSERT_TRUE(press(*screen));
  settle();
  // Makes sure there is a reading to lose; the checks for empty fields at the end would otherwise
  // prove nothing.
  ASSERT_EQ(screen->weigthTextField()->text(), "65.20");
  ASSERT_NE(screen->dateTextField()->text(), "");
  scale.peripheral()->dropConnection();
  settle();
  // The drop alone is not relied on to connect again, so the search is started here.
  screen->startConnectToBlueTooth();
  advance(1);
  ASSERT_EQ(panelState(*screen), Panel::kStateConnected);
  EXPECT_EQ(screen->weigthTextField()->text(), "");
  EXPECT_EQ(screen->dateTextField()->text(), "");
  EXPECT_EQ(boardTexts(*screen), std::vector<std::string>(6, ""));
}

// Two scales in range and nobody signed in when "提交" is pressed on scale
// A's reading: the member is sent to sign in, no other scale is taken
// meanwhile, and after the sign-in A's reading is the one stored. Scale B,
// connected as the screen searches again, reads, and its reading is offered
// as a new one.
TEST_F(KSWeightCheckTest, TheReadingPressedOnIsStoredAfterSignInAndALaterOneIsOfferedAfterwards) {
  Scale a(sharedBackend(), "Electronic Scales BH", "scale-a");
  Scale b(sharedBackend(), "Electronic Scales BH", "scale-b");
  Scale::Body other;
  // The raw weight counts tenths of a kilogram: 701 reads as 70.10, clearly different from scale
  // A's 65.20.
  other.rawWeight = 701;
  b.setBody(other);
  // A is found first and so is the one connected, which the assertion below confirms.
  backend().setDiscoveryOrder({"scale-a", "scale-b"});
  auto screen = showWeight();
  advance(1);
  ASSERT_TRUE(a.peripheral()->isConnected());
  ASSERT_TRUE(press(*screen));
  settle();
  ASSERT_EQ(screen->weigthTextField()->text(), "65.20");
  const std::string stamped = screen->dateTextField()->text();
  ASSERT_EQ(buttonTitle(*screen), "提交");
  signOut();
  advance(0.5);  // the reading seen before it is pressed
  ASSERT_TRUE(press(*screen));
  advance(1);
  ASSERT_TRUE(presentedLogin());
  // Leaves the screen time to connect to B by mistake while the sign-in is open.
  advance(2);
  EXPECT_FALSE(b.peripheral()->isConnected());
  EXPECT_EQ(b.commandsAnswered(), 0);

  // Turned round so that the search after the sign-in meets B first. B must not replace the
  // reading that is waiting to be stored.
  backend().setDiscoveryOrder({"scale-b", "scale-a"});
  ASSERT_TRUE(signInForThePost("170"));
  ASSERT_EQ(exchange->postCount(), 1u);
  // Weight, time and basal rate are all checked, so a record mixed from two readings would not
  // pass.
  EXPECT_EQ(exchange->lastRecord()["weight"], "65.20");
  EXPECT_EQ(exchange->lastRecord()["createTime"], stamped);
  EXPECT_EQ(exchange->lastRecord()["basalRate"], "1530");

  ASSERT_TRUE(b.peripheral()->isConnected());
  EXPECT_EQ(buttonTitle(*screen), "开始");
  ASSERT_TRUE(press(*screen));
  settle();
  EXPECT_EQ(screen->weigthTextField()->text(), "70.10");
  EXPECT_EQ(buttonTitle(*screen), "提交");
  advance(0.5);  // the reading seen before it is pressed
  exchange->answer();
  ASSERT_TRUE(press(*screen));
  settleNet();
  ASSERT_EQ(exchange->postCount(), 2u);
  EXPECT_EQ(exchange->lastRecord()["weight"], "70.10");
}

// A weight typed while nobody is signed in: "提交" sends the member to sign
// in and then stores the values it was pressed on, however the fields read
// by then, with the BMI of the stature of the member who signed in.
TEST_F(KSWeightCheckTest, ATypedWeightPressedWhileSignedOutIsStoredAfterSignIn) {
  storeDataInputSetting(Value::array({{{"Type_9", false}}}));
  auto screen = showWeight();
  signOut();
  screen->weigthTextField()->setText("58.6");
  screen->dateTextField()->setText("2026-12-14 07:10:00");
  ASSERT_TRUE(press(*screen));
  advance(1);
  ASSERT_TRUE(presentedLogin());
  // Changes the fields while the sign-in is open. A post that read them again would carry 99.9 and
  // the later time.
  screen->weigthTextField()->setText("99.9");
  screen->dateTextField()->setText("2026-12-14 08:00:00");
  ASSERT_TRUE(signInForThePost("160"));
  ASSERT_EQ(exchange->postCount(), 1u);
  EXPECT_EQ(exchange->lastRecord()["weight"], "58.6");
  // 58.6 / 2.56 is 22.89, so 160 cm was used; the 170 cm set before the sign-in would give 20.3.
  EXPECT_EQ(exchange->lastRecord()["bmi"], "22.9");
  EXPECT_EQ(exchange->lastRecord()["height"], "160");
  EXPECT_EQ(exchange->lastRecord()["createTime"], "2026-12-14 07:10:00");
}

// After a stored reading, the scale's next reading shows no advice of the
// stored record beside it.
TEST_F(KSWeightCheckTest, ANewReadingShowsNoAdviceOfTheStoredRecord) {
  Scale scale(sharedBackend());
  auto screen = showWeight();
  advance(1);
  ASSERT_TRUE(press(*screen));
  settle();
  advance(0.5);  // the reading seen before it is pressed
  exchange->answer();
  ASSERT_TRUE(press(*screen));
  settleNet();
  // The advice must be there first, or its absence after the next reading would mean nothing.
  ASSERT_NE(adviceText(*screen).find(kAdviceWords), std::string::npos);
  ASSERT_EQ(buttonTitle(*screen), "开始");
  ASSERT_TRUE(press(*screen));
  settle();
  ASSERT_EQ(buttonTitle(*screen), "提交");
  EXPECT_EQ(adviceText(*screen).find(kAdviceWords), std::string::npos);
}

TEST_F(KSWeightCheckTest, AHeavyReadingPostsUncheckedAndATallMemberSendsTheLowByte) {
  setStature("256");
  Scale scale(sharedBackend());
  Scale::Body heavy;
  heavy.rawWeight = 1605;  // 160.5 kg
  scale.setBody(heavy);
  auto screen = showWeight();
  advance(1);
  ASSERT_TRUE(press(*screen));
  settle();
  // The stature goes out in a single byte: 256 keeps only its low byte, which is 0, while 172
  // passes unchanged.
  EXPECT_EQ(commands(scale).back(), KSBodyStatusCheckAccessory::userCommand(1, 3, 2, 0, 25, 1));
  EXPECT_EQ(screen->weigthTextField()->text(), "160.50");
  // 160.50 lies above the 150 allowed for a weight, yet the press below posts it: the range is not
  // applied to what the scale has measured.
  EXPECT_FALSE(screen->isValidToSubmitForTips(false));
  advance(0.5);  // the reading seen before it is pressed
  exchange->answer();
  ASSERT_TRUE(press(*screen));
  settleNet();
  ASSERT_EQ(exchange->postCount(), 1u);
  EXPECT_EQ(exchange->lastRecord()["weight"], "160.50");

  // Lost after the reading was stored: it stays shown but is not offered
  // again, so it cannot be stored twice.
  scale.peripheral()->dropConnection();
  settle();
  EXPECT_EQ(screen->weigthTextField()->text(), "160.50");
  EXPECT_EQ(buttonTitle(*screen), "开始");
  // Whatever this press starts, it must not add a post; the count below stays at 1.
  press(*screen);
  settleNet();
  EXPECT_EQ(exchange->postCount(), 1u);
}

TEST_F(KSWeightCheckTest, ManualEntryPostsEmptyBodyCompositionTexts) {
  storeDataInputSetting(Value::array({{{"Type_9", false}}}));
  auto screen = showWeight();
  EXPECT_TRUE(screen->weigthTextField()->isEnabled());
  // Only the weight can be typed; the BMI is worked out and its field stays closed.
  EXPECT_FALSE(screen->BMITextField()->isEnabled());
  EXPECT_EQ(screen->BMITextField()->layer()->borderWidth(), 0);
  typeWeight(*screen, "58.6");
  screen->dateTextField()->setText("2026-12-14 07:10:00");
  advance(1);
  expectGolden("weight_manual");

  // The first post fails on purpose. The typed weight has to survive the failure, so that the
  // member can press again without typing anew.
  exchange->failPost();
  ASSERT_TRUE(press(*screen));
  settleNet();
  // rfind from position 0 tests only the start: the title, then the "|" that parts it from the
  // message.
  EXPECT_EQ(alertText().rfind("提交失败|", 0), 0u);
  EXPECT_TRUE(kstest::tapAlertButton("确定"));
  EXPECT_EQ(screen->weigthTextField()->text(), "58.6");

  exchange->answer();
  ASSERT_TRUE(press(*screen));
  settleNet();
  // The failed post counts too, so the stored one is the second.
  ASSERT_EQ(exchange->postCount(), 2u);
  const Value record = exchange->lastRecord();
  EXPECT_EQ(record["weight"], "58.6");
  EXPECT_EQ(record["bmi"], "20.3");
  // The body values are sent as empty texts when no scale has measured them.
  for (const char* key : {"adiposerate", "moisture", "visceralfat", "bone", "muscle", "basalRate"})
    EXPECT_EQ(record[key], "") << key;
  // Typed entry has no measurement to start, so the button stays on "提交" after storing.
  EXPECT_EQ(buttonTitle(*screen), "提交");
}

TEST_F(KSWeightCheckTest, WithoutAStatureTheMemberIsSentToCompleteTheProfile) {
  // Registered before the press that leads to the profile, whose home is expected in this
  // navigation controller.
  KSRegisterProfileClasses();
  KSMainNavigationViewController::registerClass();
  storeDataInputSetting(Value::array({{{"Type_9", false}}}));
  setStature("");
  auto screen = showWeight();
  // Weight and time are both filled in, which leaves the stature as the only thing missing.
  screen->weigthTextField()->setText("60.0");
  screen->dateTextField()->setText("2026-12-14 07:10:00");
  ASSERT_TRUE(press(*screen));
  settleNet();
  EXPECT_EQ(alertText(), "资料不完整|您还没有设置您的身高信息，请在“个人情况”中完善身高信息！");
  EXPECT_EQ(kstest::alertButtonTitles(), (std::vector<std::string>{"取消", "去完善"}));
  EXPECT_TRUE(kstest::tapAlertButton("取消"));
  settleNet();
  // Cancelling neither posts nor opens anything, and the next press asks again.
  EXPECT_EQ(exchange->postCount(), 0u);
  EXPECT_EQ(nav->presentedViewController(), nullptr);

  ASSERT_TRUE(press(*screen));
  settleNet();
  EXPECT_TRUE(kstest::tapAlertButton("去完善"));
  advance(1);
  // The questionnaires' home in the shell's navigation controller.
  auto presented = std::dynamic_pointer_cast<KSMainNavigationViewController>(nav->presentedViewController());
  ASSERT_TRUE(presented);
  ASSERT_EQ(presented->viewControllers().size(), 1u);
  EXPECT_TRUE(
      std::dynamic_pointer_cast<KSHistoricalInfoCollectionHomeViewController>(presented->viewControllers().front()));
  EXPECT_EQ(exchange->postCount(), 0u);
  // The submit that was broken off must leave no progress display on the screen.
  EXPECT_TRUE(kit::ProgressHUD::allHUDsForView(screen->view()).empty());
}

TEST_F(KSWeightCheckTest, AGuestIsAskedToSignInAtTheEndOfEditing) {
  storeDataInputSetting(Value::array({{{"Type_9", false}}}));
  signOut();
  auto screen = showWeight();
  // For a guest the end of editing is enough to open the sign-in; no press is needed. The BMI
  // stays empty although 60.0 is above the 1 kg limit.
  typeWeight(*screen, "60.0");
  advance(1);
  EXPECT_TRUE(std::dynamic_pointer_cast<KSLoginNavigationController>(appDelegate->tabs->presentedViewController()));
  EXPECT_TRUE(screen->didPresentedLoginViewController());
  EXPECT_EQ(screen->BMITextField()->text(), "");
}

}  // namespace
