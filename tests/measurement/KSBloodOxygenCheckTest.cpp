#include <gtest/gtest.h>

#include "check_screens_test.h"
#include "core/KSDataHelper.h"
#include "instruments/pulse_oximeter_simulator.h"
#include "kit/components/top_bar_message.h"
#include "measurement/KSBloodOxygenCheckViewController.h"
#include "ui/alert_driver.h"

namespace {

namespace cls = KSCheckScreenClass;
using kit::Value;
using Oximeter = simulators::PulseOximeterSimulator;
using Panel = KSBLEConnectionProgressView;
using OxygenScreen = KSBloodOxygenCheckViewController;

class KSBloodOxygenCheckTest : public kstest::CheckScreensTest {
 protected:
  std::shared_ptr<OxygenScreen> showOxygen() { return showScreen<OxygenScreen>(cls::kBloodOxygen); }
  static std::string now() { return KSDataHelper::fetchRightNowTimeStringWithFormatyyyyMMddHHmmss(); }
};

TEST_F(KSBloodOxygenCheckTest, ChecksRunInOrderWithTheIntegerValuesShown) {
  auto screen = showOxygen();
  struct Case {
    const char *oxygen, *pulse, *time;
    const char* message;  // empty: passes
  };
  const Case cases[] = {
      {"0", "50", "", "请填写测量时间"},
      {"100", "199", "2026-12-14 07:00:00", ""},
      {"1", "51", "2026-12-14 07:00:00", ""},
      {"0", "80", "2026-12-14 07:00:00", "血氧饱和度合适的输入范围为0 ~ 100"},
      {"101", "80", "2026-12-14 07:00:00", "血氧饱和度合适的输入范围为0 ~ 100"},
      {"98", "50", "2026-12-14 07:00:00", "脉搏合适的输入范围为50 ~ 200"},
      {"98", "200", "2026-12-14 07:00:00", "脉搏合适的输入范围为50 ~ 200"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.oxygen) + "/" + c.pulse);
    screen->oxygenTextField()->setText(c.oxygen);
    screen->pulseTextField()->setText(c.pulse);
    screen->dateTextField()->setText(c.time);
    const bool passes = std::string(c.message).empty();
    EXPECT_EQ(screen->isValidToSubmitForTips(false), passes);
    if (passes) continue;
    EXPECT_FALSE(screen->isValidToSubmitForTips(true));
    EXPECT_EQ(messageIn(screen->view()), c.message);
  }
}

TEST_F(KSBloodOxygenCheckTest, EveryReadingIsKeptAndTheSeriesArePostedWithTheTimeShown) {
  Oximeter oximeter(sharedBackend());
  auto screen = showOxygen();
  EXPECT_EQ(screen->title(), "血氧检测");
  advance(1);
  ASSERT_EQ(panelState(*screen), Panel::kStateConnected);
  ASSERT_TRUE(oximeter.isStreaming());
  // The series begins with the handshake; the record takes the time shown.
  const std::string handshake = screen->measureTime();
  EXPECT_EQ(handshake.size(), 19u);
  // Nothing of this connection to submit yet.
  EXPECT_EQ(buttonTitle(*screen), "开始");
  EXPECT_FALSE(screen->oxygenTextField()->isEnabled());
  EXPECT_EQ(screen->oxygenTextField()->layer()->borderWidth(), 0);

  // The first reading of the connection gives "开始", later ones "提交".
  advance(2);
  ASSERT_TRUE(oximeter.sendMeasurement(97, 72, 30));
  settle();
  EXPECT_EQ(buttonTitle(*screen), "开始");
  advance(1);
  ASSERT_TRUE(oximeter.sendMeasurement(98, 300, 31));  // a pulse above 255 keeps its low byte
  settle();
  EXPECT_EQ(buttonTitle(*screen), "提交");
  advance(1);
  const std::string last = now();
  ASSERT_TRUE(oximeter.sendMeasurement(99, 75, 32));
  settle();
  EXPECT_EQ(screen->oxygenTextField()->text(), "99");
  EXPECT_EQ(screen->pulseTextField()->text(), "75");
  EXPECT_EQ(screen->dateTextField()->text(), last);
  EXPECT_NE(last, handshake);
  EXPECT_EQ(screen->oxygenValueSubmitData(), (kit::Bytes{97, 98, 99}));
  EXPECT_EQ(screen->pulseSubmitData(), (kit::Bytes{72, 300 & 0xFF, 75}));
  EXPECT_EQ(screen->piValueSubmitData(), (kit::Bytes{30, 31, 32}));
  advance(0.5);
  expectGolden("oxygen_reading");

  exchange->answer();
  ASSERT_TRUE(press(*screen));
  settleNet();
  ASSERT_EQ(exchange->postCount(), 1u);
  EXPECT_EQ(exchange->lastDataType(), "xo");
  EXPECT_EQ(exchange->lastRecord(),
            Value({{"oxygenValue", "616263"}, {"prValue", "482c4b"}, {"piValue", "1e1f20"}, {"createTime", last}}));
  EXPECT_EQ(updates, std::vector<Value>{Value::object({{"type", 7}})});
  EXPECT_TRUE(screen->oxygenValueSubmitData().empty());
  EXPECT_EQ(screen->measureTime(), "");
  EXPECT_EQ(buttonTitle(*screen), "开始");
  EXPECT_EQ(screen->segmentedControl()->selectedSegmentIndex(), 1);
  advance(1);
  expectGolden("oxygen_advice");
}

TEST_F(KSBloodOxygenCheckTest, ADisconnectionKeepsReadingsSubmittableAndAFailureKeepsThem) {
  Oximeter oximeter(sharedBackend());
  auto screen = showOxygen();
  advance(1);
  ASSERT_TRUE(oximeter.sendMeasurement(96, 70, 20));
  ASSERT_TRUE(oximeter.sendMeasurement(97, 71, 21));
  settle();
  oximeter.peripheral()->dropConnection();
  settle();
  EXPECT_EQ(panelState(*screen), Panel::kStateFailed);
  EXPECT_EQ(buttonTitle(*screen), "提交");
  EXPECT_EQ(screen->oxygenValueSubmitData().size(), 2u);

  advance(0.5);  // the readings seen before they are pressed
  exchange->failPost();
  ASSERT_TRUE(press(*screen));
  settleNet();
  EXPECT_EQ(alertText().rfind("提交失败|", 0), 0u);
  EXPECT_TRUE(kstest::tapAlertButton("确定"));
  EXPECT_EQ(screen->oxygenValueSubmitData().size(), 2u);
  EXPECT_EQ(buttonTitle(*screen), "开始");
  EXPECT_TRUE(updates.empty());
}

TEST_F(KSBloodOxygenCheckTest, ADisconnectionWithoutReadingsGoesBackToStart) {
  Oximeter oximeter(sharedBackend());
  auto screen = showOxygen();
  advance(1);
  ASSERT_EQ(panelState(*screen), Panel::kStateConnected);
  oximeter.peripheral()->dropConnection();
  settle();
  EXPECT_EQ(buttonTitle(*screen), "开始");
}

// An oximeter that never answers the handshake is let go with a word, and
// the other one in range is connected and starts sending instead.
TEST_F(KSBloodOxygenCheckTest, AnOximeterSilentAfterTheHandshakeIsLetGoAndTheNextOneTried) {
  Oximeter silent(sharedBackend(), "POD", "oximeter-silent");
  Oximeter other(sharedBackend(), "POD", "oximeter-other");
  silent.setAnswersHandshake(false);
  backend().setDiscoveryOrder({"oximeter-silent", "oximeter-other"});
  auto screen = showOxygen();
  advance(1);
  ASSERT_TRUE(silent.peripheral()->isConnected());
  ASSERT_FALSE(other.peripheral()->isConnected());
  advance(5);
  EXPECT_EQ(messageIn(screen->view()), kInstrumentNotWorkingMessage);
  advance(1);
  EXPECT_FALSE(silent.peripheral()->isConnected());
  ASSERT_TRUE(other.peripheral()->isConnected());
  EXPECT_EQ(panelState(*screen), Panel::kStateConnected);
  EXPECT_TRUE(other.isStreaming());
  ASSERT_TRUE(other.sendMeasurement(97, 72, 30));
  settle();
  EXPECT_EQ(screen->oxygenTextField()->text(), "97");
  EXPECT_FALSE(silent.isStreaming());
}

// Two oximeters in range and nobody signed in: "提交" on oximeter A's
// readings sends the member to sign in; meanwhile no other oximeter is taken,
// and after the sign-in A's readings are the ones stored. Oximeter B,
// connected as the screen searches again, reads, and its readings are
// offered as new ones.
TEST_F(KSBloodOxygenCheckTest, TheReadingsPressedOnAreStoredAfterSignInAndLaterOnesAreOfferedAfterwards) {
  Oximeter a(sharedBackend(), "POD", "oximeter-a");
  Oximeter b(sharedBackend(), "POD", "oximeter-b");
  backend().setDiscoveryOrder({"oximeter-a", "oximeter-b"});
  signOut();
  auto screen = showOxygen();
  advance(1);
  ASSERT_TRUE(a.peripheral()->isConnected());
  ASSERT_TRUE(a.sendMeasurement(97, 72, 30));
  advance(1);
  ASSERT_TRUE(a.sendMeasurement(98, 73, 31));
  settle();
  ASSERT_EQ(buttonTitle(*screen), "提交");
  const std::string shown = screen->dateTextField()->text();
  advance(0.5);  // the readings seen before they are pressed
  ASSERT_TRUE(press(*screen));
  advance(1);
  ASSERT_TRUE(presentedLogin());
  advance(2);
  EXPECT_FALSE(b.peripheral()->isConnected());
  EXPECT_FALSE(b.sendMeasurement(90, 60, 10));
  settle();

  backend().setDiscoveryOrder({"oximeter-b", "oximeter-a"});
  ASSERT_TRUE(signInForThePost());
  ASSERT_EQ(exchange->postCount(), 1u);
  EXPECT_EQ(exchange->lastRecord(),
            Value({{"oxygenValue", "6162"}, {"prValue", "4849"}, {"piValue", "1e1f"}, {"createTime", shown}}));

  ASSERT_TRUE(b.peripheral()->isConnected());
  ASSERT_TRUE(b.sendMeasurement(90, 60, 10));
  ASSERT_TRUE(b.sendMeasurement(91, 61, 11));
  settle();
  EXPECT_EQ(screen->oxygenTextField()->text(), "91");
  EXPECT_EQ(buttonTitle(*screen), "提交");
  advance(0.5);  // the readings seen before they are pressed
  exchange->answer();
  ASSERT_TRUE(press(*screen));
  settleNet();
  ASSERT_EQ(exchange->postCount(), 2u);
  EXPECT_EQ(exchange->lastRecord()["oxygenValue"], "5a5b");
}

// The values of the last connection are neither shown nor offered as the
// new one's before its first frame.
TEST_F(KSBloodOxygenCheckTest, ANewConnectionStartsFromAnEmptyReading) {
  Oximeter oximeter(sharedBackend());
  auto screen = showOxygen();
  advance(1);
  ASSERT_TRUE(oximeter.sendMeasurement(97, 72, 30));
  ASSERT_TRUE(oximeter.sendMeasurement(98, 73, 31));
  settle();
  ASSERT_EQ(screen->oxygenTextField()->text(), "98");
  ASSERT_EQ(buttonTitle(*screen), "提交");
  ASSERT_NE(screen->dateTextField()->text(), "");
  oximeter.peripheral()->dropConnection();
  settle();
  screen->startConnectToBlueTooth();
  advance(1);
  ASSERT_EQ(panelState(*screen), Panel::kStateConnected);
  EXPECT_EQ(screen->oxygenTextField()->text(), "");
  // Nor the earlier reading's time beside the empty values.
  EXPECT_EQ(screen->dateTextField()->text(), "");
  EXPECT_TRUE(screen->oxygenValueSubmitData().empty());
  EXPECT_EQ(buttonTitle(*screen), "开始");
}

// The member stores a reading, reads its advice, goes to another item and
// comes back: the oximeter connects anew, and neither the stored record's
// advice nor its empty tab stands beside what it measures now; a new
// reading shows its own advice once stored.
TEST_F(KSBloodOxygenCheckTest, AfterAnotherItemTheNewReadingHasOnlyItsOwnAdvice) {
  Oximeter oximeter(sharedBackend());
  auto screen = showOxygen();
  advance(1);
  ASSERT_TRUE(oximeter.sendMeasurement(97, 72, 30));
  ASSERT_TRUE(oximeter.sendMeasurement(98, 73, 31));
  settle();
  advance(0.5);  // the readings seen before they are pressed
  exchange->answer();
  ASSERT_TRUE(press(*screen));
  settleNet();
  ASSERT_EQ(exchange->postCount(), 1u);
  advance(1);
  ASSERT_EQ(screen->segmentedControl()->selectedSegmentIndex(), 1);
  const auto advice = [&] {
    return screen->adviceTextWebView()->stringByEvaluatingJavaScriptFromString("document.body.textContent");
  };
  ASSERT_NE(advice().find("清淡饮食"), std::string::npos);

  nav->pushViewController(std::make_shared<kit::ViewController>(), false);
  advance(1);
  nav->popViewControllerAnimated(false);
  advance(1);
  settleNet();
  ASSERT_EQ(panelState(*screen), Panel::kStateConnected);
  EXPECT_EQ(screen->segmentedControl()->selectedSegmentIndex(), 0);
  EXPECT_TRUE(screen->adviceTextWebView()->isHidden());
  advance(1);
  EXPECT_EQ(advice().find("清淡饮食"), std::string::npos);
  ASSERT_TRUE(oximeter.sendMeasurement(95, 80, 20));
  ASSERT_TRUE(oximeter.sendMeasurement(96, 81, 21));
  settle();
  EXPECT_EQ(screen->oxygenTextField()->text(), "96");
  EXPECT_EQ(screen->segmentedControl()->selectedSegmentIndex(), 0);
  advance(1);
  EXPECT_EQ(advice().find("清淡饮食"), std::string::npos);

  exchange->answer();
  ASSERT_TRUE(press(*screen));
  settleNet();
  ASSERT_EQ(exchange->postCount(), 2u);
  advance(1);
  EXPECT_EQ(screen->segmentedControl()->selectedSegmentIndex(), 1);
  EXPECT_NE(advice().find("清淡饮食"), std::string::npos);
}

}  // namespace
