#include <SDL.h>
#include <gtest/gtest.h>

#include "check_screens_test.h"
#include "core/KSDataHelper.h"
#include "instruments/ecg_simulator.h"
#include "instruments/glucose_meter_simulator.h"
#include "instruments/notifications.h"
#include "kit/components/top_bar_message.h"
#include "kit/graphics/text.h"
#include "measurement/KSBloodGlucoseCheckViewController.h"
#include "shell/KSAppDelegate.h"
#include "ui/alert_driver.h"
#include "ui/desktop_keys.h"

namespace {

namespace cls = KSCheckScreenClass;
using kit::Value;
using Meter = simulators::GlucoseMeterSimulator;
using Panel = KSBLEConnectionProgressView;
using GlucoseScreen = KSBloodGlucoseCheckViewController;

class KSBloodGlucoseCheckTest : public kstest::CheckScreensTest {
 protected:
  std::shared_ptr<GlucoseScreen> showGlucose() { return showScreen<GlucoseScreen>(cls::kBloodGlucose); }
  static void choosePeriod(GlucoseScreen& screen, long period) {
    screen.measureTypeTextField()->didSelectedAtRow(period);
    screen.textFieldDidEndEditing(*screen.measureTypeTextField());
  }
  static bool markerShown(GlucoseScreen& screen) {
    return screen.glucoseView()->indicatorButton()->superview() != nullptr;
  }
};

TEST_F(KSBloodGlucoseCheckTest, ChecksRunInOrderAndTheFirstFailureIsShown) {
  storeDataInputSetting(Value::array({{{"Type_6", false}}}));
  auto screen = showGlucose();
  struct Case {
    const char* value;
    long period;  // -1: none chosen
    const char* time;
    const char* message;  // empty: passes
  };
  const Case cases[] = {
      {"1.9", -1, "", "请填写测量时间"},
      {"2.0", 0, "2026-12-14 07:00:00", ""},
      {"30.0", 2, "2026-12-14 07:00:00", ""},
      {"1.9", 0, "2026-12-14 07:00:00", "血糖合适的输入范围为2 ~ 30"},
      {"30.1", 0, "2026-12-14 07:00:00", "血糖合适的输入范围为2 ~ 30"},
      {"", 0, "2026-12-14 07:00:00", "血糖合适的输入范围为2 ~ 30"},
      {"5.6", -1, "2026-12-14 07:00:00", "请选择测量时段"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " period " + std::to_string(c.period));
    screen->resultTextField()->setText(c.value);
    screen->dateTextField()->setText(c.time);
    screen->measureTypeTextField()->setText("");
    screen->measureTypeTextField()->setLastPickedRow(-1);
    if (c.period >= 0) screen->measureTypeTextField()->didSelectedAtRow(c.period);
    const bool passes = std::string(c.message).empty();
    EXPECT_EQ(screen->isValidToSubmitForTips(false), passes);
    if (passes) continue;
    EXPECT_FALSE(screen->isValidToSubmitForTips(true));
    EXPECT_EQ(messageIn(screen->view()), c.message);
  }
}

// The reminder to choose a period stays long enough to read while the
// meter stays connected.
TEST_F(KSBloodGlucoseCheckTest, TheMissingPeriodMessageStaysLongEnoughToRead) {
  Meter meter(sharedBackend(), Meter::Family::sjmEpg);
  auto screen = showGlucose();
  advance(1);
  ASSERT_EQ(panelState(*screen), Panel::kStateConnected);
  ASSERT_TRUE(meter.send(Meter::sjmEpgFrame(58)));
  settle();
  advance(0.5);  // the reading seen before it is pressed
  ASSERT_TRUE(press(*screen));
  settleNet();
  auto message = kit::TopBarMessage::currentMessageInView(screen->view());
  ASSERT_TRUE(message);
  EXPECT_EQ(message->title(), "请选择测量时段");
  // In place for 2 s once it has slid in.
  for (int tenths = 1; tenths <= 23; ++tenths) {
    advance(0.1);
    ASSERT_EQ(kit::TopBarMessage::currentMessageInView(screen->view()), message) << tenths / 10.0 << " s";
  }
}

TEST_F(KSBloodGlucoseCheckTest, TheChartTakesAValueOfAtLeastPointTwoWithAPeriod) {
  storeDataInputSetting(Value::array({{{"Type_6", false}}}));
  auto screen = showGlucose();
  auto chart = screen->glucoseView();
  // A value without a period leaves the chart; choosing the period places it.
  screen->resultTextField()->setText("6.5");
  screen->textFieldDidEndEditing(*screen->resultTextField());
  EXPECT_FALSE(markerShown(*screen));
  choosePeriod(*screen, 2);
  EXPECT_EQ(chart->glucoseValueDict(), Value({{kGlucoseValueKey, "6.5"}, {kMeasureTimeKey, 2}}));
  // 0.1, or an integer part above 50, takes the marker away: none stays
  // at the value before it.
  for (const char* text : {"0.1", "51.0", "0.19"}) {
    screen->resultTextField()->setText(text);
    screen->textFieldDidEndEditing(*screen->resultTextField());
    EXPECT_FALSE(markerShown(*screen)) << text;
    EXPECT_TRUE(chart->glucoseValueDict().is_null()) << text;
  }
  screen->resultTextField()->setText("0.2");
  screen->textFieldDidEndEditing(*screen->resultTextField());
  EXPECT_EQ(chart->glucoseValueDict()[kGlucoseValueKey], "0.2");
}

TEST_F(KSBloodGlucoseCheckTest, AMeterValueIsStampedAndPostedWithItsPeriod) {
  Meter meter(sharedBackend(), Meter::Family::sjmEpg);
  auto screen = showGlucose();
  advance(1);
  ASSERT_EQ(panelState(*screen), Panel::kStateConnected);
  // Connected: the meter reports by itself; nothing to submit before it does.
  EXPECT_EQ(buttonTitle(*screen), "开始");
  EXPECT_FALSE(screen->resultTextField()->isEnabled());
  EXPECT_TRUE(screen->measureTypeTextField()->isEnabled());

  advance(2);
  const std::string stamped = KSDataHelper::fetchRightNowTimeStringWithFormatyyyyMMddHHmmss();
  ASSERT_TRUE(meter.send(Meter::sjmEpgFrame(58)));
  settle();
  EXPECT_EQ(screen->resultTextField()->text(), "5.8");
  EXPECT_EQ(screen->dateTextField()->text(), stamped);
  EXPECT_FALSE(markerShown(*screen));  // no period yet

  // Asked for the period first.
  advance(0.5);  // the reading seen before it is pressed
  ASSERT_TRUE(press(*screen));
  settleNet();
  EXPECT_EQ(messageIn(screen->view()), "请选择测量时段");
  EXPECT_EQ(exchange->postCount(), 0u);

  choosePeriod(*screen, 2);
  EXPECT_TRUE(markerShown(*screen));
  kit::TopBarMessage::currentMessageInView(screen->view())->dismiss(false);
  advance(0.5);
  expectGolden("glucose_reading");

  exchange->answer();
  ASSERT_TRUE(press(*screen));
  settleNet();
  ASSERT_EQ(exchange->postCount(), 1u);
  EXPECT_EQ(exchange->lastDataType(), "xt");
  EXPECT_EQ(exchange->lastRecord(),
            Value({{"sugar", "5.8"}, {"sugarUnit", "mmol/L"}, {"sugarType", "fasting"}, {"createTime", stamped}}));
  EXPECT_EQ(updates, std::vector<Value>{Value::object({{"type", 6}})});
  EXPECT_EQ(screen->segmentedControl()->selectedSegmentIndex(), 1);
  EXPECT_TRUE(screen->glucoseView()->isHidden());
  EXPECT_EQ(buttonTitle(*screen), "开始");
  EXPECT_EQ(screen->resultTextField()->text(), "5.8");
  advance(1);
  expectGolden("glucose_advice");

  // Stored: it stays shown, but neither a disconnection nor the meter's next
  // connection offers it again.
  meter.peripheral()->dropConnection();
  settle();
  EXPECT_EQ(screen->resultTextField()->text(), "5.8");
  EXPECT_EQ(buttonTitle(*screen), "开始");
  screen->startConnectToBlueTooth();
  advance(1);
  ASSERT_EQ(panelState(*screen), Panel::kStateConnected);
  EXPECT_EQ(buttonTitle(*screen), "开始");
  press(*screen);
  settleNet();
  EXPECT_EQ(exchange->postCount(), 1u);
}

// After a stored reading and its advice, the meter's next reading is shown
// without that advice; after the meter connects again neither the stored
// value, its time nor its advice is shown.
TEST_F(KSBloodGlucoseCheckTest, ANewReadingOrConnectionShowsNothingOfTheStoredRecord) {
  Meter meter(sharedBackend(), Meter::Family::sjmEpg);
  auto screen = showGlucose();
  advance(1);
  auto store = [&] {
    advance(0.5);  // the reading seen before it is pressed
    exchange->answer();
    ASSERT_TRUE(press(*screen));
    settleNet();
    ASSERT_NE(adviceText(*screen).find(kAdviceWords), std::string::npos);
    ASSERT_EQ(screen->segmentedControl()->selectedSegmentIndex(), 1);
    ASSERT_TRUE(markerShown(*screen));
  };
  // Beside a new reading the results tab shows, not an emptied advice tab.
  auto showsResults = [&] {
    EXPECT_EQ(adviceText(*screen).find(kAdviceWords), std::string::npos);
    EXPECT_EQ(screen->segmentedControl()->selectedSegmentIndex(), 0);
    EXPECT_FALSE(screen->glucoseView()->isHidden());
  };
  ASSERT_TRUE(meter.send(Meter::sjmEpgFrame(58)));
  settle();
  choosePeriod(*screen, 0);
  store();
  ASSERT_TRUE(meter.send(Meter::sjmEpgFrame(64)));
  settle();
  EXPECT_EQ(screen->resultTextField()->text(), "6.4");
  showsResults();

  store();
  meter.peripheral()->dropConnection();
  settle();
  screen->startConnectToBlueTooth();
  advance(1);
  ASSERT_EQ(panelState(*screen), Panel::kStateConnected);
  EXPECT_EQ(screen->resultTextField()->text(), "");
  EXPECT_EQ(screen->dateTextField()->text(), "");
  showsResults();
  // Nor the stored record's marker on the chart.
  EXPECT_FALSE(markerShown(*screen));
}

// A value not yet stored is the screen's current reading until it is: a
// disconnection and the meter's next connection keep it submittable, with
// the time it was received.
TEST_F(KSBloodGlucoseCheckTest, AValueNotYetStoredStaysSubmittableAcrossConnections) {
  Meter meter(sharedBackend(), Meter::Family::sjmEpg);
  auto screen = showGlucose();
  advance(1);
  ASSERT_EQ(panelState(*screen), Panel::kStateConnected);
  const std::string received = KSDataHelper::fetchRightNowTimeStringWithFormatyyyyMMddHHmmss();
  ASSERT_TRUE(meter.send(Meter::sjmEpgFrame(61)));
  settle();
  choosePeriod(*screen, 0);
  ASSERT_EQ(buttonTitle(*screen), "提交");
  meter.peripheral()->dropConnection();
  settle();
  EXPECT_EQ(buttonTitle(*screen), "提交");
  advance(60);
  screen->startConnectToBlueTooth();
  advance(1);
  ASSERT_EQ(panelState(*screen), Panel::kStateConnected);
  EXPECT_EQ(buttonTitle(*screen), "提交");
  exchange->answer();
  ASSERT_TRUE(press(*screen));
  settleNet();
  ASSERT_EQ(exchange->postCount(), 1u);
  EXPECT_EQ(exchange->lastRecord()["sugar"], "6.1");
  EXPECT_EQ(exchange->lastRecord()["createTime"], received);
}

// A reading belongs to the meter it came from: the ECG card, which the
// glucose accessory also connects, is named without being offered the
// meter's reading, and its going leaves nothing offered either.
TEST_F(KSBloodGlucoseCheckTest, AnotherInstrumentsConnectionIsNotOfferedTheMetersReading) {
  Meter meter(sharedBackend(), Meter::Family::sjmEpg);
  auto screen = showGlucose();
  advance(1);
  ASSERT_EQ(panelState(*screen), Panel::kStateConnected);
  ASSERT_TRUE(meter.send(Meter::sjmEpgFrame(63)));
  settle();
  choosePeriod(*screen, 0);
  ASSERT_EQ(buttonTitle(*screen), "提交");
  meter.peripheral()->setAdvertising(false);
  meter.peripheral()->dropConnection();
  settle();
  ASSERT_EQ(buttonTitle(*screen), "提交");

  simulators::ECGRecorderSimulator card(*sharedBackend(), simulators::ECGRecorderSimulator::Model::brdg);
  screen->startConnectToBlueTooth();
  advance(1);
  ASSERT_EQ(panelState(*screen), Panel::kStateConnected);
  EXPECT_EQ(screen->progressView()->connectionSucceedTipsHTMLText(), "设备“BLEBRDG”已连接");
  EXPECT_EQ(buttonTitle(*screen), "开始");
  EXPECT_EQ(screen->resultTextField()->text(), "");
  press(*screen);
  settleNet();
  EXPECT_EQ(exchange->postCount(), 0u);
  card.peripheral()->dropConnection();
  settle();
  EXPECT_EQ(buttonTitle(*screen), "开始");
}

// Two meters in range, heard in either order, sending their results in
// interleaved pieces: the screen connects the first, shows and stores its
// value under its name, and nothing of the other's is spliced in.
TEST_F(KSBloodGlucoseCheckTest, WithTwoMetersInRangeTheFirstHeardIsShownAndStored) {
  for (int first : {0, 1}) {
    SCOPED_TRACE(first);
    Meter a(sharedBackend(), Meter::Family::sjmEpg, "meter-a");
    Meter b(sharedBackend(), Meter::Family::sjmEpg, "meter-b");
    Meter* meters[] = {&a, &b};
    const uint8_t tenths[] = {63, 71};
    Meter& mine = *meters[first];
    Meter& theirs = *meters[1 - first];
    backend().setDiscoveryOrder({mine.peripheral()->identifier(), theirs.peripheral()->identifier()});
    auto screen = showGlucose();
    advance(1);
    ASSERT_EQ(panelState(*screen), Panel::kStateConnected);
    EXPECT_TRUE(mine.peripheral()->isConnected());
    EXPECT_FALSE(theirs.peripheral()->isConnected());
    const auto myPieces = kstest::chunkFrame(Meter::sjmEpgFrame(tenths[first]), 5);
    const auto theirPieces = kstest::chunkFrame(Meter::sjmEpgFrame(tenths[1 - first]), 5);
    for (size_t i = 0; i < myPieces.size(); ++i) {
      EXPECT_FALSE(theirs.send(theirPieces[i]));  // not connected: nothing reaches the screen
      ASSERT_TRUE(mine.send(myPieces[i]));
      settle();
    }
    choosePeriod(*screen, 0);
    ASSERT_EQ(buttonTitle(*screen), "提交");
    const std::string value = first ? "7.1" : "6.3";
    EXPECT_EQ(screen->resultTextField()->text(), value);
    advance(0.5);  // the reading seen before it is pressed
    exchange->answer();
    ASSERT_TRUE(press(*screen));
    settleNet();
    ASSERT_EQ(exchange->postCount(), static_cast<size_t>(first + 1));
    EXPECT_EQ(exchange->lastRecord()["sugar"], value);
    kit::setRootViewController(ui->windowPtr(), nullptr);
    nav.reset();
    settle();
    backend().setDiscoveryOrder({});
  }
}

// Leaving the screen lets its meter go, and the other meter in range is
// neither connected nor started until a screen searches again.
TEST_F(KSBloodGlucoseCheckTest, LeavingTheScreenTakesNoOtherMeterInRange) {
  Meter a(sharedBackend(), Meter::Family::finltop, "meter-a");
  Meter b(sharedBackend(), Meter::Family::finltop, "meter-b");
  backend().setDiscoveryOrder({"meter-a", "meter-b"});
  auto screen = showGlucose();
  advance(1);
  ASSERT_TRUE(a.peripheral()->isConnected());
  ASSERT_FALSE(b.peripheral()->isConnected());
  nav->pushViewController(std::make_shared<kit::ViewController>(), false);
  for (int i = 0; i < 5; ++i) advance(1);
  EXPECT_FALSE(a.peripheral()->isConnected());
  EXPECT_FALSE(b.peripheral()->isConnected());
  EXPECT_FALSE(b.peripheral()->isConnecting());
  EXPECT_TRUE(b.peripheral()->writes().empty());
  // Back on the screen, its search connects again.
  nav->popViewControllerAnimated(false);
  advance(1);
  EXPECT_EQ(panelState(*screen), Panel::kStateConnected);
  EXPECT_TRUE(a.peripheral()->isConnected() != b.peripheral()->isConnected());
}

// A reading the meter sent just before the screen let it go (left for
// another screen) is not shown: not then, nor when the member comes back.
TEST_F(KSBloodGlucoseCheckTest, ALateReadingOfAMeterLetGoIsNeverShown) {
  Meter meter(sharedBackend(), Meter::Family::sjmEpg);
  auto screen = showGlucose();
  advance(1);
  ASSERT_EQ(panelState(*screen), Panel::kStateConnected);
  ASSERT_TRUE(meter.send(Meter::sjmEpgFrame(66)));
  // Decoded, and on its way to the main queue as the screen leaves.
  bluetoothQueue()->drain();
  nav->pushViewController(std::make_shared<kit::ViewController>(), false);
  settle();
  EXPECT_EQ(screen->resultTextField()->text(), "");
  nav->popViewControllerAnimated(false);
  advance(1);
  EXPECT_EQ(screen->resultTextField()->text(), "");
  EXPECT_EQ(buttonTitle(*screen), "开始");
}

// Two meters in range and nobody signed in: "提交" on meter A's reading
// sends the member to sign in; meanwhile no other meter is taken, and after
// the sign-in A's reading is the one stored. Meter B, connected as the
// screen searches again, reads, and its reading is offered as a new one.
TEST_F(KSBloodGlucoseCheckTest, TheReadingPressedOnIsStoredAfterSignInAndALaterOneIsOfferedAfterwards) {
  Meter a(sharedBackend(), Meter::Family::sjmEpg, "meter-a");
  Meter b(sharedBackend(), Meter::Family::sjmEpg, "meter-b");
  backend().setDiscoveryOrder({"meter-a", "meter-b"});
  signOut();
  auto screen = showGlucose();
  advance(1);
  ASSERT_TRUE(a.peripheral()->isConnected());
  ASSERT_TRUE(a.send(Meter::sjmEpgFrame(63)));
  settle();
  choosePeriod(*screen, 0);
  const std::string stamped = screen->dateTextField()->text();
  ASSERT_EQ(buttonTitle(*screen), "提交");
  advance(0.5);  // the reading seen before it is pressed
  ASSERT_TRUE(press(*screen));
  advance(1);
  ASSERT_TRUE(presentedLogin());
  // Under the sign-in, meter B reads if it was taken: it must not be.
  advance(2);
  EXPECT_FALSE(b.peripheral()->isConnected());
  EXPECT_FALSE(b.send(Meter::sjmEpgFrame(71)));
  settle();
  EXPECT_EQ(screen->resultTextField()->text(), "6.3");

  backend().setDiscoveryOrder({"meter-b", "meter-a"});
  ASSERT_TRUE(signInForThePost());
  ASSERT_EQ(exchange->postCount(), 1u);
  EXPECT_EQ(exchange->lastRecord()["sugar"], "6.3");
  EXPECT_EQ(exchange->lastRecord()["createTime"], stamped);

  ASSERT_TRUE(b.peripheral()->isConnected());
  advance(1);
  ASSERT_TRUE(b.send(Meter::sjmEpgFrame(71)));
  settle();
  EXPECT_EQ(screen->resultTextField()->text(), "7.1");
  EXPECT_EQ(buttonTitle(*screen), "提交");
  advance(0.5);  // the reading seen before it is pressed
  exchange->answer();
  ASSERT_TRUE(press(*screen));
  settleNet();
  ASSERT_EQ(exchange->postCount(), 2u);
  EXPECT_EQ(exchange->lastRecord()["sugar"], "7.1");
}

// Each picker of the manual entry comes up under the fields with its "完成"
// toolbar, readable in the application's look (its bar buttons are white).
TEST_F(KSBloodGlucoseCheckTest, TheValueAndPeriodPickersOpenWithTheirDoneButton) {
  std::make_shared<KSAppDelegate>()->configGlobalUIAppearance();
  storeDataInputSetting(Value::array({{{"Type_6", false}}}));
  auto screen = showGlucose();
  ASSERT_TRUE(ui->tap(screen->resultTextField()));
  advance(1);
  ASSERT_TRUE(screen->resultTextField()->isFirstResponder());
  expectGolden("glucose_value_picker");
  ASSERT_TRUE(ui->tap(screen->measureTypeTextField()));
  advance(1);
  ASSERT_TRUE(screen->measureTypeTextField()->isFirstResponder());
  expectGolden("glucose_period_picker");
}

// At a desktop keyboard: Return closes the period picker as its 完成 does,
// and so does Escape (it has no 取消); the screen stays, with the period.
TEST_F(KSBloodGlucoseCheckTest, ReturnAndEscapeCloseThePeriodPicker) {
  kstest::DesktopKeys keys;
  storeDataInputSetting(Value::array({{{"Type_6", false}}}));
  auto root = std::make_shared<kit::ViewController>();
  auto screen = showGlucose();
  nav->setViewControllers({root, screen});
  settle();
  for (int key : {SDLK_RETURN, SDLK_ESCAPE}) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(ui->tap(screen->measureTypeTextField()));
    advance(1);
    ASSERT_TRUE(screen->measureTypeTextField()->isFirstResponder());
    keys.key(key);
    advance(1);
    EXPECT_FALSE(screen->measureTypeTextField()->isFirstResponder());
    EXPECT_EQ(screen->measureTypeTextField()->text(), "随机");
    EXPECT_EQ(nav->topViewController(), screen);
  }
}

TEST_F(KSBloodGlucoseCheckTest, ManualEntryKeepsSubmitAfterAFailedAndASuccessfulPost) {
  storeDataInputSetting(Value::array({{{"Type_6", false}}}));
  auto screen = showGlucose();
  EXPECT_TRUE(screen->resultTextField()->isEnabled());
  EXPECT_EQ(screen->resultTextField()->layer()->borderWidth(), 1);
  screen->resultTextField()->setText("7.4");
  screen->dateTextField()->setText("2026-12-14 09:30:00");
  choosePeriod(*screen, 1);
  advance(1);
  expectGolden("glucose_manual");

  exchange->failPost();
  ASSERT_TRUE(press(*screen));
  settleNet();
  EXPECT_EQ(alertText().rfind("提交失败|", 0), 0u);
  EXPECT_TRUE(kstest::tapAlertButton("确定"));
  EXPECT_EQ(buttonTitle(*screen), "提交");
  EXPECT_EQ(screen->resultTextField()->text(), "7.4");

  exchange->answer();
  ASSERT_TRUE(press(*screen));
  settleNet();
  EXPECT_EQ(exchange->postCount(), 2u);
  EXPECT_EQ(exchange->lastRecord()["sugarType"], "hour2");
  EXPECT_EQ(buttonTitle(*screen), "提交");
}

TEST_F(KSBloodGlucoseCheckTest, TheAdviceAreaIsTallerOnTheFourInchScreen) {
  for (double height : {568.0, 480.0}) {
    kit::Screen::mainScreen()->setBounds({0, 0, 320, height});
    auto screen = std::make_shared<GlucoseScreen>();
    screen->view();
    EXPECT_EQ(screen->adviceTextWebView()->frame().height(), height == 568 ? 230 : 142) << height;
  }
  kit::Screen::mainScreen()->setBounds({0, 0, 320, 568});
}

// "选择测量时段" is wider than any period: it keeps an inset from the
// border on either side and shrinks to fit between them, as a long period
// would, rather than running edge to edge.
TEST_F(KSBloodGlucoseCheckTest, ThePeriodPlaceholderKeepsOffTheBorder) {
  auto screen = std::make_shared<GlucoseScreen>();
  screen->view();
  const auto& field = screen->measureTypeTextField();
  ASSERT_TRUE(field->text().empty());
  const kit::Rect box = field->bounds();
  const kit::Rect text = field->textRectForBounds(box);
  EXPECT_GE(text.minX() - box.minX(), 8);
  EXPECT_GE(box.maxX() - text.maxX(), 8);
  EXPECT_TRUE(field->adjustsFontSizeToFitWidth());
  kit::TextStyle style;
  style.font = field->font();
  EXPECT_GT(kit::TextLayout("选择测量时段", style, 0).size().width, text.width());  // it must shrink
}

// A meter whose readings are not 12 bytes long, as the meter's rule allows:
// each reading is shown and stored.
TEST_F(KSBloodGlucoseCheckTest, ReadingsOfAnyLengthTheMeterSendsAreShownAndStored) {
  Meter meter(sharedBackend(), Meter::Family::sjmEpg);
  auto screen = showGlucose();
  advance(1);
  ASSERT_EQ(panelState(*screen), Panel::kStateConnected);
  choosePeriod(*screen, 0);
  const struct {
    uint8_t tenths;
    size_t length;
    const char* shown;
  } readings[] = {{73, 13, "7.3"}, {156, 13, "15.6"}, {33, 11, "3.3"}, {61, 40, "6.1"}};
  size_t posts = 0;
  for (const auto& r : readings) {
    SCOPED_TRACE(r.shown);
    ASSERT_TRUE(meter.send(Meter::sjmEpgReading(r.tenths, r.length, r.tenths)));
    settle();
    EXPECT_EQ(screen->resultTextField()->text(), r.shown);
    advance(0.5);  // the reading seen before it is pressed
    exchange->answer();
    ASSERT_TRUE(press(*screen));
    settleNet();
    ASSERT_EQ(exchange->postCount(), ++posts);
    EXPECT_EQ(exchange->lastRecord()["sugar"], r.shown);
  }
}

}  // namespace
