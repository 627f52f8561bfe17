/*
 * Drives the blood pressure screen from outside, with simulated Bluetooth monitors, a scripted
 * server exchange and a clock that the tests move themselves. A typical test sets up settings,
 * monitors and discovery order first, then shows the screen, advances time until it connects,
 * presses the round button and compares title, fields, chart and posted record. The button's title
 * serves as the visible state: "开始", "采集数据", then "提交". Replies are queued before the press that
 * triggers the post, and settle() or settleNet() must run before the outcome is read.
 */
#include <gtest/gtest.h>

#include "check_screens_test.h"
#include "core/KSDataHelper.h"
#include "core/KSLoginNavigationController.h"
#include "core/KSLoginViewController.h"
#include "instruments/bp_simulator.h"
#include "kit/components/top_bar_message.h"
#include "kit/views/window.h"
#include "measurement/KSBloodPressureCheckViewController.h"
#include "ui/alert_driver.h"

namespace {

namespace cls = KSCheckScreenClass;
using kit::Value;
using kstest::BloodPressureMonitorSimulator;
using Panel = KSBLEConnectionProgressView;
using PressureScreen = KSBloodPressureCheckViewController;

// Adds to the shared check-screen fixture the few shortcuts that are specific to pressure
// readings. The helpers go through the screen's own fields and chart, so a comparison sees what
// the member would see.
class KSBloodPressureCheckTest : public kstest::CheckScreensTest {
 protected:
  std::shared_ptr<PressureScreen> showBloodPressure() { return showScreen<PressureScreen>(cls::kBloodPressure); }
  // The caller owns the simulator and must hold on to it for the whole test, because running
  // reports, stops and results are sent through it.
  std::unique_ptr<BloodPressureMonitorSimulator> addMonitor() {
    return std::make_unique<BloodPressureMonitorSimulator>(backend(), BloodPressureMonitorSimulator::Family::spple);
  }
  // Only places the texts. The end-of-editing callback is not called here, so a test that wants
  // the chart to follow calls textFieldDidEndEditing itself afterwards.
  static void fill(PressureScreen& screen, const std::string& systolic, const std::string& diastolic,
                   const std::string& pulse, const std::string& time) {
    screen.systolicPressureTextField()->setText(systolic);
    screen.diastolicPressureTextField()->setText(diastolic);
    screen.pulseTextField()->setText(pulse);
    screen.dateTextField()->setText(time);
  }
  // The order is systolic, diastolic, pulse, time; tests rely on it when they compare the whole
  // vector or take element 0 as the systolic value.
  static std::vector<std::string> fieldTexts(PressureScreen& screen) {
    return {screen.systolicPressureTextField()->text(), screen.diastolicPressureTextField()->text(),
            screen.pulseTextField()->text(), screen.dateTextField()->text()};
  }
  // The dot is judged by whether its value label is attached to a parent view, not by its position
  // or its hidden flag.
  static bool dotShown(PressureScreen& screen) {
    return screen.bloodPressureIndicateView()->valueLabel()->superview() != nullptr;
  }
  static kit::Point chartValue(PressureScreen& screen) {
    return screen.bloodPressureIndicateView()->bloodPressureValue();
  }
  // Uses the same formatter as the app, down to the second, so the string can be compared for
  // equality with a stamped field. Take it directly before the reading is sent; a clock moved in
  // between would change it.
  static std::string now() { return KSDataHelper::fetchRightNowTimeStringWithFormatyyyyMMddHHmmss(); }
};

// The order proved here is time, systolic, diastolic, pulse, and last the comparison of the two
// pressures. The first row has a bad systolic, diastolic and pulse as well, yet only the missing
// time is reported.
TEST_F(KSBloodPressureCheckTest, ChecksRunInOrderAndTheFirstFailureIsShown) {
  // Setting Type_0 to false puts the screen in hand entry. It is stored before the screen is
  // created, so the screen starts in that mode.
  storeDataInputSetting(Value::array({{{"Type_0", false}}}));
  auto screen = showBloodPressure();
  struct Case {
    const char *systolic, *diastolic, *pulse, *time;
    const char* message;  // empty: passes
  };
  // The limits themselves are accepted: 300/200/220 and 30/20 pass, while 300.5, 200.1, 221, 29.9
  // and 19.9 fail, so fractions are not rounded away before the check. An empty systolic gets the
  // range message, just as 0 does. In the last row both pressures are in range, and equality alone
  // makes 120/120 fail.
  const Case cases[] = {
      {"300.5", "0", "0", "", "请填写测量时间"},
      {"300", "200", "220", "2026-12-14 08:00:00", ""},
      {"300.5", "80", "70", "2026-12-14 08:00:00", "收缩压合适的输入范围为30 ~ 300"},
      {"0", "80", "70", "2026-12-14 08:00:00", "收缩压合适的输入范围为30 ~ 300"},
      {"", "80", "70", "2026-12-14 08:00:00", "收缩压合适的输入范围为30 ~ 300"},
      {"120", "200.1", "70", "2026-12-14 08:00:00", "舒张压合适的输入范围为20 ~ 200"},
      {"120", "80", "0", "2026-12-14 08:00:00", "脉率合适的输入范围为0 ~ 220"},
      {"120", "80", "221", "2026-12-14 08:00:00", "脉率合适的输入范围为0 ~ 220"},
      {"29.9", "20", "70", "2026-12-14 08:00:00", "收缩压合适的输入范围为30 ~ 300"},
      {"30", "19.9", "70", "2026-12-14 08:00:00", "舒张压合适的输入范围为20 ~ 200"},
      {"30", "20", "70", "2026-12-14 08:00:00", ""},
      {"120", "120", "70", "2026-12-14 08:00:00", "舒张压应低于收缩压"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.systolic) + "/" + c.diastolic + "/" + c.pulse + " at '" + c.time + "'");
    fill(*screen, c.systolic, c.diastolic, c.pulse, c.time);
    EXPECT_EQ(screen->isValidToSubmitForTips(false), std::string(c.message).empty());
    EXPECT_EQ(messageIn(screen->view()), "");  // nothing said unless asked
    if (std::string(c.message).empty()) continue;
    EXPECT_FALSE(screen->isValidToSubmitForTips(true));
    EXPECT_EQ(messageIn(screen->view()), c.message);
    // One screen serves all rows, so the message has to be gone before the next row expects an
    // empty text from the silent check.
    if (auto shown = kit::TopBarMessage::currentMessageInView(screen->view())) shown->dismiss(false);
    runUntilIdle();
  }
}

// The chart has two sets of limits. An outer one decides whether a typed pair is taken at all, and
// a narrower one clamps what is stored. A pair that is refused leaves the previous point in place.
TEST_F(KSBloodPressureCheckTest, TypedReadingsMoveTheChartOnlyWithinItsLimits) {
  storeDataInputSetting(Value::array({{{"Type_0", false}}}));
  auto screen = showBloodPressure();
  auto chart = screen->bloodPressureIndicateView();
  struct Case {
    const char *systolic, *diastolic;
    kit::Point shown;  // the stored reading afterwards
  };
  // The rows build on each other. 210 is refused, so the chart keeps its initial {0, 0}; 120/80 is
  // stored as typed; 49 and 151 are refused and leave {120, 80}. 200/150 is accepted but stored as
  // {190, 120}, and 50/50 becomes {60, 50}, since only its systolic value lies below the drawn
  // range.
  const Case cases[] = {
      {"210", "120", {0, 0}},    {"120", "80", {120, 80}},   {"49", "80", {120, 80}},
      {"140", "151", {120, 80}}, {"200", "150", {190, 120}}, {"50", "50", {60, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.systolic) + "/" + c.diastolic);
    screen->systolicPressureTextField()->setText(c.systolic);
    screen->diastolicPressureTextField()->setText(c.diastolic);
    // Called by hand in place of the keyboard closing; this is the step after which the chart is
    // expected to have taken the pair.
    screen->textFieldDidEndEditing(*screen->diastolicPressureTextField());
    EXPECT_EQ(chart->bloodPressureValue(), c.shown);
  }
}

// The whole road with the monitor: connect, start, the monitor's start and
// stop, a reading, submit, advice.
TEST_F(KSBloodPressureCheckTest, AMonitorReadingIsStampedChartedPostedAndAdvised) {
  auto monitor = addMonitor();
  // The start is answered with a running report and nothing more, so the test can choose when the
  // stop and the result arrive.
  monitor->setMeasurement({BloodPressureMonitorSimulator::sppleRunning()});
  auto screen = showBloodPressure();
  advance(1);
  ASSERT_EQ(panelState(*screen), Panel::kStateConnected);
  EXPECT_EQ(buttonTitle(*screen), "开始");
  EXPECT_EQ(dotColour(*screen), "green");
  // In instrument mode the fields are for display: disabled and without the border of 1 that hand
  // entry gives them.
  EXPECT_FALSE(screen->systolicPressureTextField()->isEnabled());
  EXPECT_EQ(screen->systolicPressureTextField()->layer()->borderWidth(), 0);

  // "开始": the start command, acknowledged; the monitor reports it runs.
  ASSERT_TRUE(press(*screen));
  settle();
  EXPECT_EQ(monitor->startCommands().size(), 1u);
  EXPECT_EQ(buttonTitle(*screen), "采集数据");
  // The pair (-1, -1) is clamped rather than refused, which puts the dot at the low corner of the
  // chart, 60 over 40.
  EXPECT_EQ(chartValue(*screen), (kit::Point{60, 40}));  // reset with (-1, -1)
  EXPECT_TRUE(dotShown(*screen));
  // The monitor stops without a reading: back to "开始".
  ASSERT_TRUE(monitor->send({BloodPressureMonitorSimulator::sppleStopped()}));
  settle();
  EXPECT_EQ(buttonTitle(*screen), "开始");

  // Again, now with a reading whose own clock is years off.
  ASSERT_TRUE(press(*screen));
  settle();
  EXPECT_EQ(buttonTitle(*screen), "采集数据");
  // Moves the clock on between the start and the result. The stamp checked below can then only
  // match the arrival of the reading, not the moment of the press.
  advance(3);
  const std::string stamped = now();
  ASSERT_TRUE(monitor->send({BloodPressureMonitorSimulator::sppleResult(128, 84, 72, 2019, 3, 1, 7, 30)}));
  settle();
  EXPECT_EQ(buttonTitle(*screen), "提交");
  EXPECT_EQ(fieldTexts(*screen), (std::vector<std::string>{"128", "84", "72", stamped}));
  EXPECT_EQ(chartValue(*screen), (kit::Point{128, 84}));
  advance(0.5);
  expectGolden("blood_pressure_reading");

  // The reply is prepared first because the press itself starts the post.
  exchange->answer();
  ASSERT_TRUE(press(*screen));
  settleNet();
  ASSERT_EQ(exchange->postCount(), 1u);
  EXPECT_EQ(exchange->lastDataType(), "xy");
  // The exact text is compared, so this pins the key order and the fact that the numbers travel as
  // strings. createTime is the stamp shown in the field, not the 2019 date inside the monitor's
  // packet.
  EXPECT_EQ(exchange->lastRecordText(), R"({"sbp":"128","dbp":"84","pulse":"72","createTime":")" + stamped + R"("})");
  // The advice is requested for the record id that the post returned, which ties the two requests
  // together.
  EXPECT_EQ(exchange->adviceRecordIds(), std::vector<std::string>{"9001"});
  EXPECT_EQ(updates, std::vector<Value>{Value::object({{"type", 0}})});
  // Success switches to the advice segment: the web view replaces the chart, while the fields go
  // on showing the reading that was stored.
  EXPECT_EQ(screen->segmentedControl()->selectedSegmentIndex(), 1);
  EXPECT_FALSE(screen->adviceTextWebView()->isHidden());
  EXPECT_TRUE(screen->bloodPressureIndicateView()->isHidden());
  EXPECT_EQ(buttonTitle(*screen), "开始");  // instrument mode
  EXPECT_EQ(fieldTexts(*screen), (std::vector<std::string>{"128", "84", "72", stamped}));
  advance(1);
  expectGolden("blood_pressure_advice");
}

// A monitor that never answers "开始" is let go with a word, and the other
// monitor in range is connected and started instead.
TEST_F(KSBloodPressureCheckTest, AMonitorSilentAfterStartIsLetGoAndTheNextOneTried) {
  BloodPressureMonitorSimulator silent(backend(), BloodPressureMonitorSimulator::Family::spple, "bp-silent");
  BloodPressureMonitorSimulator other(backend(), BloodPressureMonitorSimulator::Family::spple, "bp-other");
  silent.setStartAnswer(BloodPressureMonitorSimulator::StartAnswer::silent);
  // Discovery order decides which monitor is connected, so the silent one has to come first for
  // the fallback to be exercised.
  backend().setDiscoveryOrder({"bp-silent", "bp-other"});
  auto screen = showBloodPressure();
  advance(1);
  ASSERT_TRUE(silent.peripheral()->isConnected());
  ASSERT_FALSE(other.peripheral()->isConnected());
  ASSERT_TRUE(press(*screen));
  settle();
  ASSERT_EQ(silent.startCommands().size(), 1u);
  // Five seconds without an acknowledgement bring up the message. The connection is judged a
  // second later, when the silent monitor has been dropped and the other one has taken its place.
  advance(5);
  EXPECT_EQ(messageIn(screen->view()), "发送的测量命名无法得到血压计的反馈");
  advance(1);
  EXPECT_FALSE(silent.peripheral()->isConnected());
  ASSERT_TRUE(other.peripheral()->isConnected());
  EXPECT_EQ(panelState(*screen), Panel::kStateConnected);
  EXPECT_EQ(buttonTitle(*screen), "开始");
  // The new monitor is connected but not started by itself; the member has to press again.
  ASSERT_TRUE(press(*screen));
  settle();
  EXPECT_EQ(other.startCommands().size(), 1u);
  // Still one, so the second press went to the new monitor alone and the silent one was not tried
  // again.
  EXPECT_EQ(silent.startCommands().size(), 1u);
}

// After a stored reading and its advice, the next reading is shown without
// that advice, and so is a newly connected monitor.
TEST_F(KSBloodPressureCheckTest, ANewReadingOrConnectionShowsNoEarlierRecordsAdvice) {
  auto monitor = addMonitor();
  auto screen = showBloodPressure();
  advance(1);
  ASSERT_EQ(panelState(*screen), Panel::kStateConnected);
  // Reads the rendered text of the page. The second of waiting comes first, so that a page just
  // loaded, or just cleared, is in place before the script runs.
  auto adviceText = [&] {
    advance(1);
    return screen->adviceTextWebView()->stringByEvaluatingJavaScriptFromString("document.body.innerText");
  };
  // A failing ASSERT inside this lambda leaves only the lambda, not the test; the checks that
  // follow a call would still run. The systolic parameter is one byte, so values must stay below
  // 256.
  auto measure = [&](uint8_t systolic) {
    ASSERT_TRUE(press(*screen));
    settle();
    ASSERT_TRUE(monitor->send({BloodPressureMonitorSimulator::sppleResult(systolic, 80, 70, 2026, 1, 2, 3, 4)}));
    settle();
    ASSERT_EQ(buttonTitle(*screen), "提交");
    advance(0.5);  // the reading seen before it is pressed
  };
  measure(120);
  exchange->answer();
  ASSERT_TRUE(press(*screen));
  settleNet();
  ASSERT_EQ(exchange->postCount(), 1u);
  ASSERT_NE(adviceText().find("清淡饮食"), std::string::npos);

  // This reading is left unsubmitted on purpose: the old advice must vanish when the new reading
  // appears, not when it is stored.
  measure(126);
  EXPECT_EQ(fieldTexts(*screen)[0], "126");
  EXPECT_EQ(adviceText().find("清淡饮食"), std::string::npos);

  // Stored again, then the monitor reconnects: neither the stored values
  // nor their advice are shown as the new connection's.
  exchange->answer();
  ASSERT_TRUE(press(*screen));
  settleNet();
  ASSERT_NE(adviceText().find("清淡饮食"), std::string::npos);
  monitor->peripheral()->dropConnection();
  settle();
  // Reconnecting is started explicitly here. Because the last reading was already stored, the new
  // connection begins with four empty fields; an unstored one would be offered again instead.
  screen->startConnectToBlueTooth();
  advance(1);
  ASSERT_EQ(panelState(*screen), Panel::kStateConnected);
  EXPECT_EQ(fieldTexts(*screen), (std::vector<std::string>{"", "", "", ""}));
  EXPECT_EQ(adviceText().find("清淡饮食"), std::string::npos);
}

// Two monitors in range and nobody signed in: "提交" on monitor A's reading
// sends the member to sign in; no other monitor is taken meanwhile, and after
// the sign-in A's reading is the one stored. Monitor B, connected as the
// screen searches again, measures, and its reading is offered as a new one.
TEST_F(KSBloodPressureCheckTest, TheReadingPressedOnIsStoredAfterSignInAndALaterOneIsOfferedAfterwards) {
  using Monitor = BloodPressureMonitorSimulator;
  Monitor a(backend(), Monitor::Family::spple, "bp-a");
  Monitor b(backend(), Monitor::Family::spple, "bp-b");
  // A is heard first and therefore connected, while B stays in range as the monitor that could
  // wrongly be taken during the sign-in.
  backend().setDiscoveryOrder({"bp-a", "bp-b"});
  signOut();
  auto screen = showBloodPressure();
  advance(1);
  ASSERT_TRUE(a.peripheral()->isConnected());
  auto measure = [&](Monitor& monitor, uint8_t systolic) {
    ASSERT_TRUE(press(*screen));
    settle();
    ASSERT_TRUE(monitor.send({Monitor::sppleResult(systolic, 80, 70, 2026, 1, 2, 3, 4)}));
    settle();
    ASSERT_EQ(buttonTitle(*screen), "提交");
    advance(0.5);  // the reading seen before it is pressed
  };
  measure(a, 121);
  // Remembered before the login appears, so the record posted later can be shown to carry the time
  // of the reading and not that of the sign-in.
  const std::string stamped = screen->dateTextField()->text();
  ASSERT_TRUE(press(*screen));
  advance(1);
  ASSERT_TRUE(presentedLogin());
  // Gives a search more than enough time to reach B, if one were running behind the login.
  advance(2);
  EXPECT_FALSE(b.peripheral()->isConnected());
  EXPECT_TRUE(b.startCommands().empty());

  // Reversed while the login is still open, so that the search after the sign-in finds B first.
  backend().setDiscoveryOrder({"bp-b", "bp-a"});
  ASSERT_TRUE(signInForThePost());
  ASSERT_EQ(exchange->postCount(), 1u);
  // The whole record is compared: A's values and A's time survived the login unchanged and were
  // posted without another press.
  EXPECT_EQ(exchange->lastRecord(), Value({{"sbp", "121"}, {"dbp", "80"}, {"pulse", "70"}, {"createTime", stamped}}));

  ASSERT_TRUE(b.peripheral()->isConnected());
  // Goes through the full start and result cycle again, which works only if the finished post has
  // returned the button to "开始".
  measure(b, 133);
  EXPECT_EQ(fieldTexts(*screen)[0], "133");
  exchange->answer();
  ASSERT_TRUE(press(*screen));
  settleNet();
  ASSERT_EQ(exchange->postCount(), 2u);
  EXPECT_EQ(exchange->lastRecord()["sbp"], "133");
}

// The range check applies to typed values. Here the systolic, diastolic and pulse values each
// exceed their typed limit, the validator says no, and the post still goes out because the values
// came from the instrument.
TEST_F(KSBloodPressureCheckTest, AConnectedMonitorsValuesPostWithoutTheRangeCheck) {
  auto monitor = std::make_unique<BloodPressureMonitorSimulator>(backend(), BloodPressureMonitorSimulator::Family::bpm);
  auto screen = showBloodPressure();
  advance(1);
  ASSERT_EQ(panelState(*screen), Panel::kStateConnected);
  ASSERT_TRUE(press(*screen));
  settle();
  // Uses the bpm family because its result can carry 310, which would not fit the single byte of
  // the systolic value passed for the other family elsewhere in these tests.
  ASSERT_TRUE(monitor->send({BloodPressureMonitorSimulator::bpmResult(310, 210, 230)}));
  settle();
  ASSERT_EQ(buttonTitle(*screen), "提交");
  EXPECT_FALSE(screen->isValidToSubmitForTips(false));
  advance(0.5);  // the reading seen before it is pressed
  exchange->answer();
  ASSERT_TRUE(press(*screen));
  settleNet();
  ASSERT_EQ(exchange->postCount(), 1u);
  EXPECT_EQ(exchange->lastRecord()["sbp"], "310");

  // Lost after the reading was stored: it stays shown but is not offered
  // again, so it cannot be stored twice.
  monitor->peripheral()->dropConnection();
  settle();
  EXPECT_EQ(panelState(*screen), Panel::kStateFailed);
  EXPECT_EQ(buttonTitle(*screen), "开始");
  // The result of the press is deliberately not asserted. What matters is that the post count
  // stays at 1, whether or not the button reacts.
  press(*screen);
  settleNet();
  EXPECT_EQ(exchange->postCount(), 1u);
}

// Counterpart of the loss after storing: as long as the reading has not been posted, a lost
// connection must not cost the member the result, so the button stays on "提交" and the post works
// without a monitor.
TEST_F(KSBloodPressureCheckTest, AReadingNotYetStoredStaysSubmittableAfterADisconnection) {
  auto monitor = std::make_unique<BloodPressureMonitorSimulator>(backend(), BloodPressureMonitorSimulator::Family::bpm);
  auto screen = showBloodPressure();
  advance(1);
  ASSERT_TRUE(press(*screen));
  settle();
  ASSERT_TRUE(monitor->send({BloodPressureMonitorSimulator::bpmResult(120, 80, 72)}));
  settle();
  monitor->peripheral()->dropConnection();
  settle();
  EXPECT_EQ(buttonTitle(*screen), "提交");
  advance(0.5);  // the reading seen before it is pressed
  exchange->answer();
  ASSERT_TRUE(press(*screen));
  settleNet();
  EXPECT_EQ(exchange->postCount(), 1u);
  EXPECT_EQ(exchange->lastRecord()["sbp"], "120");
}

// Two monitors of the household in range, heard in either order: the
// screen connects and names the first, only that one gets the start
// command, and its reading is shown and stored under its name.
TEST_F(KSBloodPressureCheckTest, WithTwoMonitorsInRangeTheFirstHeardMeasuresAndIsNamed) {
  using Family = BloodPressureMonitorSimulator::Family;
  // One row describes a monitor completely: how it is simulated, the name the screen should show
  // for it, and the packet with the systolic text expected from that packet.
  struct Monitor {
    Family family;
    const char* id;
    const char* name;
    kit::Bytes result;
    const char* systolic;
  };
  const Monitor monitors[] = {
      {Family::spple, "bp-a", "SZLSD SPPLE Module",
       BloodPressureMonitorSimulator::sppleResult(121, 79, 66, 2026, 1, 2, 3, 4), "121"},
      {Family::bpm, "bp-b", "BPM-bp-b", BloodPressureMonitorSimulator::bpmResult(135, 88, 70), "135"},
  };
  // Each pass swaps the roles. With first = 0 the spple monitor is heard first, with first = 1 the
  // bpm one; 1 - first picks the other row.
  for (int first : {0, 1}) {
    SCOPED_TRACE(monitors[first].name);
    const Monitor& mine = monitors[first];
    const Monitor& theirs = monitors[1 - first];
    BloodPressureMonitorSimulator a(backend(), mine.family, mine.id);
    BloodPressureMonitorSimulator b(backend(), theirs.family, theirs.id);
    // Both monitors have a result ready, with different values, so a start command sent to the
    // wrong one would show up as the wrong systolic text.
    a.setMeasurement({mine.result});
    b.setMeasurement({theirs.result});
    backend().setDiscoveryOrder({mine.id, theirs.id});
    auto screen = showBloodPressure();
    advance(1);
    ASSERT_EQ(panelState(*screen), Panel::kStateConnected);
    EXPECT_TRUE(a.peripheral()->isConnected());
    EXPECT_FALSE(b.peripheral()->isConnected());
    EXPECT_EQ(screen->progressView()->connectionSucceedTipsHTMLText(), std::string("设备“") + mine.name + "”已连接");
    ASSERT_TRUE(press(*screen));
    settle();
    EXPECT_EQ(a.startCommands().size(), 1u);
    EXPECT_TRUE(b.startCommands().empty());
    // No send is needed in this test: the prepared measurement follows the start command, and
    // settle() carries the button straight to "提交".
    ASSERT_EQ(buttonTitle(*screen), "提交");
    EXPECT_EQ(screen->systolicPressureTextField()->text(), mine.systolic);
    EXPECT_EQ(screen->progressView()->connectionSucceedTipsHTMLText(), std::string("设备“") + mine.name + "”已连接");
    advance(0.5);  // the reading seen before it is pressed
    exchange->answer();
    ASSERT_TRUE(press(*screen));
    settleNet();
    // The exchange is shared by both passes and its count runs on, so 1 is expected after the
    // first pass and 2 after the second.
    ASSERT_EQ(exchange->postCount(), static_cast<size_t>(first + 1));
    EXPECT_EQ(exchange->lastRecord()["sbp"], mine.systolic);
    // Takes the first pass's screen out of the window and drops its navigation controller while
    // both simulators still exist. Without this, the old screen could compete for the monitors of
    // the next pass.
    kit::setRootViewController(ui->windowPtr(), nullptr);
    nav.reset();
    settle();
    backend().setDiscoveryOrder({});
  }
}

// The member goes to another screen before submitting and comes back; the
// same monitor connects again, and its reading is offered again.
TEST_F(KSBloodPressureCheckTest, AReadingNotYetStoredIsOfferedAgainWhenItsMonitorReconnects) {
  auto monitor = std::make_unique<BloodPressureMonitorSimulator>(backend(), BloodPressureMonitorSimulator::Family::bpm);
  auto screen = showBloodPressure();
  advance(1);
  ASSERT_TRUE(press(*screen));
  settle();
  ASSERT_TRUE(monitor->send({BloodPressureMonitorSimulator::bpmResult(126, 82, 71)}));
  settle();
  ASSERT_EQ(buttonTitle(*screen), "提交");
  // A plain controller on top is enough to make the pressure screen disappear and later appear
  // again as the same object, with its unstored reading still in it.
  auto other = std::make_shared<kit::ViewController>();
  nav->pushViewController(other, false);
  advance(1);
  nav->popViewControllerAnimated(false);
  advance(1);
  ASSERT_EQ(panelState(*screen), Panel::kStateConnected);
  EXPECT_TRUE(monitor->peripheral()->isConnected());
  // Reconnecting would normally lead to "开始"; the pending reading takes precedence and keeps the
  // button on "提交".
  EXPECT_EQ(buttonTitle(*screen), "提交");
  exchange->answer();
  ASSERT_TRUE(press(*screen));
  settleNet();
  ASSERT_EQ(exchange->postCount(), 1u);
  EXPECT_EQ(exchange->lastRecord()["sbp"], "126");
}

// Hand entry has no start phase, so the button reads "提交" from the beginning and still does after
// a successful post, where instrument mode returns to "开始".
TEST_F(KSBloodPressureCheckTest, ManualEntryBySettingSubmitsTypedValuesAndKeepsSubmit) {
  storeDataInputSetting(Value::array({{{"Type_0", false}}}));
  auto screen = showBloodPressure();
  EXPECT_TRUE(screen->progressView()->isHidden());
  EXPECT_EQ(buttonTitle(*screen), "提交");
  // The border goes together with being editable: width 1 here, 0 while an instrument fills the
  // fields.
  for (const auto& field : std::vector<std::shared_ptr<kit::TextField>>{
           screen->systolicPressureTextField(), screen->diastolicPressureTextField(), screen->pulseTextField(),
           screen->dateTextField()}) {
    EXPECT_TRUE(field->isEnabled());
    EXPECT_EQ(field->layer()->borderWidth(), 1);
  }
  fill(*screen, "135", "88", "66", "2026-12-13 21:15:00");
  screen->textFieldDidEndEditing(*screen->diastolicPressureTextField());
  advance(1);
  expectGolden("blood_pressure_manual");

  // A failed post keeps everything for another try.
  exchange->failPost();
  ASSERT_TRUE(press(*screen));
  settleNet();
  // rfind with position 0 is a starts-with test; the rest of the alert's text is left open.
  EXPECT_EQ(alertText().rfind("提交失败|", 0), 0u);
  EXPECT_TRUE(kstest::tapAlertButton("确定"));
  EXPECT_EQ(fieldTexts(*screen), (std::vector<std::string>{"135", "88", "66", "2026-12-13 21:15:00"}));
  EXPECT_TRUE(updates.empty());

  exchange->answer();
  ASSERT_TRUE(press(*screen));
  settleNet();
  // The failed attempt counts too, so the successful retry is the second post.
  EXPECT_EQ(exchange->postCount(), 2u);
  EXPECT_EQ(exchange->lastRecord(),
            Value({{"sbp", "135"}, {"dbp", "88"}, {"pulse", "66"}, {"createTime", "2026-12-13 21:15:00"}}));
  EXPECT_EQ(buttonTitle(*screen), "提交");
  // The same values again are the stored reading: said so, not stored again.
  ASSERT_TRUE(press(*screen));
  settleNet();
  EXPECT_EQ(exchange->postCount(), 2u);
  EXPECT_EQ(messageIn(screen->view()), KSCheckItemsBaseViewController::kAlreadyStoredMessage);
  EXPECT_EQ(updates.size(), 1u);
}

// Hand entry by the setting, with a monitor in range and measuring, and a
// search of the shared central running (as another screen may leave one):
// the screen neither connects nor takes a reading, and every typed value is
// checked before anything is posted.
TEST_F(KSBloodPressureCheckTest, HandEntryTakesNothingFromAMonitorInRangeAndChecksTheTypedValues) {
  storeDataInputSetting(Value::array({{{"Type_0", false}}}));
  auto monitor = addMonitor();
  // Fully prepared to measure, so that a connection or start made by mistake would produce a
  // visible 128 in the systolic field.
  monitor->setMeasurement({BloodPressureMonitorSimulator::sppleRunning(),
                           BloodPressureMonitorSimulator::sppleResult(128, 84, 72, 2026, 1, 2, 3, 4)});
  auto screen = showBloodPressure();
  // Searches without a service filter through the shared manager, so the monitor in range can be
  // discovered although this screen did not ask for it.
  manager->startSearchingWithServiceUUIDs(std::nullopt);
  // Longer than the 10.5 seconds after which an instrument-mode screen without a monitor has
  // failed, so a delayed connection would show as well.
  advance(11);
  EXPECT_FALSE(monitor->peripheral()->isConnected());
  EXPECT_NE(panelState(*screen), Panel::kStateConnected);
  EXPECT_TRUE(screen->progressView()->isHidden());
  EXPECT_EQ(buttonTitle(*screen), "提交");
  EXPECT_EQ(screen->systolicPressureTextField()->text(), "");

  const std::string time = now();
  struct Case {
    const char *systolic, *diastolic, *pulse;
    std::string time;
    const char* message;
  };
  // Each row leaves several faults in place to show which one is named. 240/210/250 fails on the
  // diastolic value before the pulse is looked at; with 180 in its place the pulse of 250 is
  // reported. With everything empty, the time comes first.
  const Case cases[] = {
      {"240", "210", "250", time, "舒张压合适的输入范围为20 ~ 200"},
      {"240", "180", "250", time, "脉率合适的输入范围为0 ~ 220"},
      {"", "", "", time, "收缩压合适的输入范围为30 ~ 300"},
      {"", "", "", "", "请填写测量时间"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.systolic) + "/" + c.diastolic + "/" + c.pulse + " at '" + c.time + "'");
    fill(*screen, c.systolic, c.diastolic, c.pulse, c.time);
    // A reply is ready even though none should be needed; a post sent by mistake would then
    // complete normally and be caught by the count.
    exchange->answer();
    ASSERT_TRUE(press(*screen));
    settleNet();
    EXPECT_EQ(exchange->postCount(), 0u);
    EXPECT_EQ(messageIn(screen->view()), c.message);
    if (auto shown = kit::TopBarMessage::currentMessageInView(screen->view())) shown->dismiss(false);
    runUntilIdle();
  }
  EXPECT_FALSE(monitor->peripheral()->isConnected());

  fill(*screen, "128", "84", "72", time);
  exchange->answer();
  ASSERT_TRUE(press(*screen));
  settleNet();
  ASSERT_EQ(exchange->postCount(), 1u);
  EXPECT_EQ(exchange->lastRecord(), Value({{"sbp", "128"}, {"dbp", "84"}, {"pulse", "72"}, {"createTime", time}}));
  EXPECT_EQ(buttonTitle(*screen), "提交");
}

TEST_F(KSBloodPressureCheckTest, TheManualInputLinkMakesTheFieldsEditable) {
  auto screen = showBloodPressure();
  // With no monitor around, the search must have run out by now. The failed state is what offers
  // the link tapped below.
  advance(10.5);  // no monitor: failed, with its links
  ASSERT_EQ(panelState(*screen), Panel::kStateFailed);
  ASSERT_TRUE(ui->tapLink("手动录入"));
  advance(1);
  // Hand entry reached by the link must behave like hand entry by the setting: enabled fields, a
  // border, and "提交" before and after the post.
  EXPECT_TRUE(screen->isCurrentManualInputMode());
  EXPECT_EQ(buttonTitle(*screen), "提交");
  EXPECT_TRUE(screen->pulseTextField()->isEnabled());
  EXPECT_EQ(screen->pulseTextField()->layer()->borderWidth(), 1);
  fill(*screen, "118", "76", "70", "2026-12-14 07:00:00");
  exchange->answer();
  ASSERT_TRUE(press(*screen));
  settleNet();
  EXPECT_EQ(exchange->postCount(), 1u);
  EXPECT_EQ(buttonTitle(*screen), "提交");
}

// The press is remembered across the login only if the login succeeds. Closing it must also drop
// the pending post, otherwise the later sign-in would send two.
TEST_F(KSBloodPressureCheckTest, SignedOutTheLoginComesFirstAndThePostFollowsOnlyASuccessfulOne) {
  storeDataInputSetting(Value::array({{{"Type_0", false}}}));
  signOut();
  auto screen = showBloodPressure();
  fill(*screen, "120", "80", "70", "2026-12-14 07:00:00");

  // Closed without signing in: nothing is posted.
  ASSERT_TRUE(press(*screen));
  advance(1);
  auto loginNav = std::dynamic_pointer_cast<KSLoginNavigationController>(appDelegate->tabs->presentedViewController());
  ASSERT_TRUE(loginNav);
  EXPECT_TRUE(screen->didPresentedLoginViewController());
  // Dismissed directly, as a member would close the login without signing in.
  loginNav->dismissViewControllerAnimated(false);
  settleNet();
  EXPECT_EQ(exchange->postCount(), 0u);

  // Signed in there: the post follows.
  ASSERT_TRUE(press(*screen));
  advance(1);
  loginNav = std::dynamic_pointer_cast<KSLoginNavigationController>(appDelegate->tabs->presentedViewController());
  ASSERT_TRUE(loginNav);
  auto login = std::dynamic_pointer_cast<KSLoginViewController>(loginNav->topViewController());
  ASSERT_TRUE(login);
  ASSERT_TRUE(ui->typeText(login->userNameTextField(), "13800138000"));
  ASSERT_TRUE(ui->typeText(login->pwdTextField(), "secret1"));
  login->view()->endEditing(true);
  advance(0.5);
  // Two replies are lined up before the tap: the login's envelope on the server, then the answer
  // for the post that follows it without a further press.
  server->enqueue(KSNetController::sharedInstance()->fetchTotalURLPathWithAPIType(Api::Login, ""),
                  kstest::FakeReply::envelope(true, nullptr, Value{{"accountId", "1024"}, {"accountNo", "KS0001"}}));
  exchange->answer();
  ASSERT_TRUE(ui->tap(login->loginBtn()));
  settleNet();
  // Lets the login screen go away; the second settleNet() then covers the post that starts only
  // after the sign-in.
  advance(1);
  settleNet();
  EXPECT_EQ(exchange->postCount(), 1u);
  EXPECT_EQ(updates.size(), 1u);
}

// The extra height belongs to exactly 568 points. Both the shorter 480 and the taller 667 get 132,
// so this is not a rule of the form "at least".
TEST_F(KSBloodPressureCheckTest, TheAdviceAreaIsTallerOnTheFourInchScreen) {
  for (double height : {568.0, 480.0, 667.0}) {
    SCOPED_TRACE(height);
    // Must be set before the screen is built, since the layout is read off the main screen's size.
    kit::Screen::mainScreen()->setBounds({0, 0, 320, height});
    auto screen = std::make_shared<PressureScreen>();
    screen->view();
    EXPECT_EQ(screen->adviceTextWebView()->frame().height(), height == 568 ? 220 : 132);
    EXPECT_EQ(screen->adviceTextWebView()->frame().y(), screen->segmentedControl()->frame().maxY() + 8);
  }
  // The main screen is a shared object, so the size is put back for the tests that run afterwards.
  kit::Screen::mainScreen()->setBounds({0, 0, 320, 568});
}

}  // namespace
