#include <gtest/gtest.h>

#include "check_screens_test.h"
#include "core/KSDataHelper.h"
#include "instruments/thermometer_simulator.h"
#include "kit/components/top_bar_message.h"
#include "measurement/KSTemperatureCheckViewController.h"
#include "ui/alert_driver.h"

namespace {

namespace cls = KSCheckScreenClass;
using kit::Value;
using Thermometer = simulators::ThermometerSimulator;
using Panel = KSBLEConnectionProgressView;
using TemperatureScreen = KSTemperatureCheckViewController;

class KSTemperatureCheckTest : public kstest::CheckScreensTest {
 protected:
  std::shared_ptr<TemperatureScreen> showTemperature() { return showScreen<TemperatureScreen>(cls::kTemperature); }
  static std::string now() { return KSDataHelper::fetchRightNowTimeStringWithFormatyyyyMMddHHmmss(); }
  // The strip is raised on the screen's parent, here under the navigation bar.
  std::string parentMessage() { return messageIn(nav->view()); }
  void dismissParentMessage() {
    if (auto m = kit::TopBarMessage::currentMessageInView(nav->view())) m->dismiss(false);
  }
};

TEST_F(KSTemperatureCheckTest, ChecksRunInOrderAndAreShownOnTheParent) {
  storeDataInputSetting(Value::array({{{"Type_2", false}}}));
  auto screen = showTemperature();
  struct Case {
    const char *value, *time, *message;  // empty message: passes
  };
  const Case cases[] = {
      {"HI", "", "请填写测量时间"},
      {"30.0", "2026-12-14 07:00:00", ""},
      {"45.0", "2026-12-14 07:00:00", ""},
      {"29.9", "2026-12-14 07:00:00", "体温合适的输入范围为30 ~ 45"},
      {"45.1", "2026-12-14 07:00:00", "体温合适的输入范围为30 ~ 45"},
      {"HI", "2026-12-14 07:00:00", "体温合适的输入范围为30 ~ 45"},
      {"LO", "2026-12-14 07:00:00", "体温合适的输入范围为30 ~ 45"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " at '" + c.time + "'");
    screen->temperatureTextField()->setText(c.value);
    screen->dateTextField()->setText(c.time);
    const bool passes = std::string(c.message).empty();
    EXPECT_EQ(screen->isValidToSubmitForTips(false), passes);
    if (passes) continue;
    EXPECT_FALSE(screen->isValidToSubmitForTips(true));
    EXPECT_EQ(parentMessage(), c.message);
    dismissParentMessage();
  }
  // The chart takes 30 to 45 only (36.5 sits under "正常"); a number
  // outside leaves no marker at the one before.
  auto chart = screen->temperatureIndicatoreView();
  for (auto [text, shown] :
       {std::pair{"36.5", 36.5}, {"29.9", 0.0}, {"36.5", 36.5}, {"HI", 0.0}, {"45.1", 0.0}, {"44", 42.0}}) {
    screen->temperatureTextField()->setText(text);
    screen->textFieldDidEndEditing(*screen->temperatureTextField());
    EXPECT_EQ(chart->temperatureValue(), shown) << text;
  }
}

// The screen leaves its content size to the shared check screen: it must
// reach the lower of the chart and the advice.
TEST_F(KSTemperatureCheckTest, TheContentReachesTheLowerOfChartAndAdvice) {
  auto screen = showTemperature();
  const double chartBottom = screen->temperatureIndicatoreView()->frame().maxY();
  const double adviceBottom = screen->adviceTextWebView()->frame().maxY();
  ASSERT_NE(chartBottom, adviceBottom);
  EXPECT_EQ(screen->contentView()->contentSize().height, std::max(chartBottom, adviceBottom));
}

TEST_F(KSTemperatureCheckTest, AReadingArrivesByItselfAndIsPosted) {
  Thermometer thermometer(sharedBackend(), Thermometer::Family::tv221u);
  thermometer.setReading(2, 36, 50);
  auto screen = showTemperature();
  advance(1);
  ASSERT_EQ(panelState(*screen), Panel::kStateConnected);
  // Read once after connecting, stamped with the phone's time then.
  EXPECT_EQ(screen->temperatureTextField()->text(), "36.5");
  EXPECT_EQ(screen->dateTextField()->text().substr(0, 16), now().substr(0, 16));
  EXPECT_EQ(screen->temperatureIndicatoreView()->temperatureValue(), 36.5);
  EXPECT_EQ(buttonTitle(*screen), "提交");
  EXPECT_FALSE(screen->temperatureTextField()->isEnabled());
  advance(0.5);
  expectGolden("temperature_reading");

  // Mode 1 is no body temperature: said on the parent, dropped.
  ASSERT_TRUE(thermometer.notifyFrame(Thermometer::tvFrame(1, 38, 20)));
  settle();
  EXPECT_EQ(parentMessage(), "请将测量模式改为体温模式！");
  EXPECT_EQ(screen->temperatureTextField()->text(), "36.5");
  dismissParentMessage();

  // "HI" is shown as it is, takes the marker off the chart and cannot be
  // submitted.
  advance(1);
  ASSERT_TRUE(thermometer.notifyFrame(Thermometer::tvFrame(2, Thermometer::kHigh, 0)));
  settle();
  EXPECT_EQ(screen->temperatureTextField()->text(), "HI");
  EXPECT_EQ(screen->temperatureIndicatoreView()->temperatureValue(), 0);
  ASSERT_TRUE(press(*screen));
  settleNet();
  EXPECT_EQ(parentMessage(), "体温合适的输入范围为30 ~ 45");
  EXPECT_EQ(exchange->postCount(), 0u);
  dismissParentMessage();

  advance(1);
  const std::string later = now();
  ASSERT_TRUE(thermometer.notifyFrame(Thermometer::tvFrame(2, 37, 24)));
  settle();
  EXPECT_EQ(screen->temperatureTextField()->text(), "37.2");
  exchange->answer();
  ASSERT_TRUE(press(*screen));
  settleNet();
  ASSERT_EQ(exchange->postCount(), 1u);
  EXPECT_EQ(exchange->lastDataType(), "tw");
  EXPECT_EQ(exchange->lastRecord(), Value({{"createTime", later}, {"temperature", "37.2"}, {"temperatureUnit", "℃"}}));
  EXPECT_EQ(updates, std::vector<Value>{Value::object({{"type", 2}})});
  EXPECT_EQ(buttonTitle(*screen), "开始");
  EXPECT_EQ(screen->segmentedControl()->selectedSegmentIndex(), 1);
  advance(1);
  expectGolden("temperature_advice");
}

TEST_F(KSTemperatureCheckTest, StartPollsTheThermometerWhileConnected) {
  Thermometer thermometer(sharedBackend(), Thermometer::Family::iBT11Uart);
  thermometer.setReading(2, 36, 80);
  auto screen = showTemperature();
  advance(1);
  ASSERT_EQ(panelState(*screen), Panel::kStateConnected);
  ASSERT_EQ(screen->temperatureTextField()->text(), "36.8");  // the one read after connecting
  exchange->answer();
  ASSERT_TRUE(press(*screen));
  settleNet();
  ASSERT_EQ(buttonTitle(*screen), "开始");
  ASSERT_NE(adviceText(*screen).find(kAdviceWords), std::string::npos);

  ASSERT_TRUE(press(*screen));
  thermometer.setReading(2, 37, 10);
  advance(0.35);
  EXPECT_EQ(screen->temperatureTextField()->text(), "37.1");
  EXPECT_EQ(buttonTitle(*screen), "提交");
  // Not beside the stored record's advice.
  EXPECT_EQ(adviceText(*screen).find(kAdviceWords), std::string::npos);

  // Lost with a value shown: still submittable.
  thermometer.peripheral()->dropConnection();
  settle();
  EXPECT_EQ(panelState(*screen), Panel::kStateFailed);
  EXPECT_EQ(buttonTitle(*screen), "提交");
}

// A reading is offered until it is stored: then it stays shown, but a
// disconnection does not offer it again, and a new connection offers
// nothing before the thermometer's own reading, stamped when it came.
TEST_F(KSTemperatureCheckTest, AStoredReadingIsNotOfferedAgainAndANewConnectionWaitsForItsOwn) {
  Thermometer thermometer(sharedBackend(), Thermometer::Family::tv221u);
  thermometer.setReading(2, 36, 50);
  auto screen = showTemperature();
  advance(1);
  ASSERT_EQ(screen->temperatureTextField()->text(), "36.5");
  exchange->answer();
  ASSERT_TRUE(press(*screen));
  settleNet();
  ASSERT_EQ(exchange->postCount(), 1u);
  ASSERT_NE(adviceText(*screen).find(kAdviceWords), std::string::npos);

  thermometer.peripheral()->dropConnection();
  settle();
  EXPECT_EQ(screen->temperatureTextField()->text(), "36.5");
  EXPECT_EQ(buttonTitle(*screen), "开始");
  press(*screen);
  settleNet();
  EXPECT_EQ(exchange->postCount(), 1u);

  // Nothing readable on the next connection: "开始" asks the thermometer.
  thermometer.setFrame({0x01, 0x02, 0x03});
  screen->startConnectToBlueTooth();
  advance(1);
  ASSERT_EQ(panelState(*screen), Panel::kStateConnected);
  EXPECT_EQ(screen->temperatureTextField()->text(), "");
  // Nor the stored record's time or advice.
  EXPECT_EQ(screen->dateTextField()->text(), "");
  EXPECT_EQ(adviceText(*screen).find(kAdviceWords), std::string::npos);
  EXPECT_EQ(buttonTitle(*screen), "开始");
  thermometer.setReading(2, 37, 20);
  ASSERT_TRUE(press(*screen));
  advance(0.35);
  EXPECT_EQ(screen->temperatureTextField()->text(), "37.2");
  EXPECT_EQ(buttonTitle(*screen), "提交");
  const std::string stamped = screen->dateTextField()->text();
  EXPECT_EQ(stamped.substr(0, 16), now().substr(0, 16));
  advance(0.5);  // the reading seen before it is pressed
  exchange->answer();
  ASSERT_TRUE(press(*screen));
  settleNet();
  ASSERT_EQ(exchange->postCount(), 2u);
  EXPECT_EQ(exchange->lastRecord()["createTime"], stamped);
}

// Two thermometers in range and nobody signed in: "提交" on thermometer A's
// reading sends the member to sign in; no other thermometer is taken
// meanwhile, and after the sign-in A's reading is the one stored.
// Thermometer B, connected as the screen searches again, reads, and its
// reading is offered as a new one.
TEST_F(KSTemperatureCheckTest, TheReadingPressedOnIsStoredAfterSignInAndALaterOneIsOfferedAfterwards) {
  Thermometer a(sharedBackend(), Thermometer::Family::tv221u, {}, "thermometer-a");
  Thermometer b(sharedBackend(), Thermometer::Family::tv221u, {}, "thermometer-b");
  a.setReading(2, 36, 50);
  b.setReading(2, 37, 20);
  backend().setDiscoveryOrder({"thermometer-a", "thermometer-b"});
  signOut();
  auto screen = showTemperature();
  advance(1);
  ASSERT_TRUE(a.peripheral()->isConnected());
  ASSERT_EQ(screen->temperatureTextField()->text(), "36.5");
  const std::string stamped = screen->dateTextField()->text();
  ASSERT_TRUE(press(*screen));
  advance(1);
  ASSERT_TRUE(presentedLogin());
  advance(2);
  EXPECT_FALSE(b.peripheral()->isConnected());

  backend().setDiscoveryOrder({"thermometer-b", "thermometer-a"});
  ASSERT_TRUE(signInForThePost());
  ASSERT_EQ(exchange->postCount(), 1u);
  EXPECT_EQ(exchange->lastRecord(),
            Value({{"createTime", stamped}, {"temperature", "36.5"}, {"temperatureUnit", "℃"}}));

  ASSERT_TRUE(b.peripheral()->isConnected());
  EXPECT_EQ(screen->temperatureTextField()->text(), "37.2");
  EXPECT_EQ(buttonTitle(*screen), "提交");
  exchange->answer();
  ASSERT_TRUE(press(*screen));
  settleNet();
  ASSERT_EQ(exchange->postCount(), 2u);
  EXPECT_EQ(exchange->lastRecord()["temperature"], "37.2");
}

TEST_F(KSTemperatureCheckTest, ManualEntryPostsTheTypedValueAndKeepsSubmit) {
  storeDataInputSetting(Value::array({{{"Type_2", false}}}));
  auto screen = showTemperature();
  EXPECT_TRUE(screen->temperatureTextField()->isEnabled());
  EXPECT_EQ(screen->temperatureTextField()->layer()->borderWidth(), 1);
  // Picked on the field's wheels: 3, 8, the point, 4.
  const auto& field = screen->temperatureTextField();
  ASSERT_TRUE(ui->tap(field));
  advance(0.5);
  ASSERT_TRUE(field->isFirstResponder());
  for (auto [component, row] : {std::pair{0L, 1L}, {1L, 8L}, {3L, 4L}})
    ASSERT_TRUE(field->inputPickerView()->userSelectRow(row, component));
  screen->view()->endEditing(true);
  EXPECT_EQ(field->text(), "38.4");
  EXPECT_EQ(screen->temperatureIndicatoreView()->temperatureValue(), 38.4f);
  screen->dateTextField()->setText("2026-12-14 06:45:00");
  advance(1);
  // The whole time is drawn inside the field's 1-point border.
  const auto& date = screen->dateTextField();
  const kit::Rect text = date->textRectForBounds(date->bounds());
  EXPECT_GE(text.x(), date->layer()->borderWidth() + 1);
  EXPECT_LE(text.maxX(), date->bounds().width() - date->layer()->borderWidth() - 1);
  expectGolden("temperature_manual");

  exchange->failPost();
  ASSERT_TRUE(press(*screen));
  settleNet();
  EXPECT_EQ(alertText().rfind("提交失败|", 0), 0u);
  EXPECT_TRUE(kstest::tapAlertButton("确定"));
  EXPECT_EQ(screen->temperatureTextField()->text(), "38.4");

  exchange->answer();
  ASSERT_TRUE(press(*screen));
  settleNet();
  EXPECT_EQ(exchange->postCount(), 2u);
  EXPECT_EQ(exchange->lastRecord()["temperature"], "38.4");
  EXPECT_EQ(buttonTitle(*screen), "提交");
}

// A value entered by hand carries the time it was entered, not the time the
// screen opened; a time the member picked stays.
TEST_F(KSTemperatureCheckTest, AManualEntryIsStampedWhenItIsEntered) {
  storeDataInputSetting(Value::array({{{"Type_2", false}}}));
  auto screen = showTemperature();
  const auto& field = screen->temperatureTextField();
  const auto& time = screen->dateTextField();
  const std::string opened = time->text();
  auto enter = [&](const std::string& value) {
    ASSERT_TRUE(ui->tap(field));
    advance(0.5);
    field->setText("");
    ASSERT_TRUE(ui->typeText(field, value + "\n"));
    EXPECT_EQ(field->text(), value);
  };
  advance(10 * 60);
  enter("37.2");
  EXPECT_EQ(time->text(), now());
  EXPECT_NE(time->text(), opened);

  // Reopened and closed without a change: the time stays.
  advance(60);
  const std::string entered = time->text();
  ASSERT_TRUE(ui->tap(field));
  advance(0.5);
  screen->view()->endEditing(true);
  EXPECT_EQ(time->text(), entered);

  // The member picks a time: a later value keeps it.
  ASSERT_TRUE(ui->tap(time));
  advance(0.5);
  time->inputPickerView()->setDate(kit::Date::now().addingTimeInterval(-3600));
  time->inputPickerView()->sendActionsForControlEvents(kit::ControlEventValueChanged);
  const std::string picked = time->text();
  screen->view()->endEditing(true);
  advance(60);
  enter("36.8");
  EXPECT_EQ(time->text(), picked);
}

// Typed on the keyboard a key at a time: a number the wheels cannot show is
// taken whole and refused by the check with its message, never cut short;
// typing into the filled field replaces its number.
TEST_F(KSTemperatureCheckTest, ATypedNumberIsTakenWholeAndCheckedAndTypingReplacesIt) {
  storeDataInputSetting(Value::array({{{"Type_2", false}}}));
  auto screen = showTemperature();
  const auto& field = screen->temperatureTextField();
  auto type = [&](const std::string& keys) {
    ASSERT_TRUE(ui->tap(field));
    advance(0.5);
    ASSERT_TRUE(field->isFirstResponder());
    for (char key : keys) field->insertText(std::string(1, key));
    screen->view()->endEditing(true);
    advance(0.5);
  };
  type("29.9");
  EXPECT_EQ(field->text(), "29.9");
  exchange->answer();
  ASSERT_TRUE(press(*screen));
  settleNet();
  EXPECT_EQ(exchange->postCount(), 0u);
  EXPECT_EQ(parentMessage(), "体温合适的输入范围为30 ~ 45");
  dismissParentMessage();

  type("36.6");
  EXPECT_EQ(field->text(), "36.6");
  ASSERT_TRUE(press(*screen));
  settleNet();
  ASSERT_EQ(exchange->postCount(), 1u);
  EXPECT_EQ(exchange->lastRecord()["temperature"], "36.6");
}

// The content area drops the keyboard (here the value's picker) when it is
// dragged, and a touch on its controls is felt at once, not after a wait.
TEST_F(KSTemperatureCheckTest, TheContentDropsThePickerOnADragAndTakesTouchesAtOnce) {
  storeDataInputSetting(Value::array({{{"Type_2", false}}}));
  auto screen = showTemperature();
  const auto& content = screen->contentView();
  auto& window = *ui->windowPtr();
  ASSERT_TRUE(ui->tap(screen->temperatureTextField()));
  advance(0.5);
  ASSERT_TRUE(screen->temperatureTextField()->isFirstResponder());
  const kit::Point empty = content->convertPointToWindow({300, 20});
  window.touchDown(empty);
  window.touchMove({empty.x, empty.y + 30});
  window.touchMove({empty.x, empty.y + 60});
  window.touchUp({empty.x, empty.y + 60});
  EXPECT_FALSE(screen->temperatureTextField()->isFirstResponder());
  advance(1);

  const auto& button = screen->startButton()->innerButton();
  const kit::Point middle = button->convertPointToWindow({button->bounds().width() / 2, button->bounds().height() / 2});
  window.touchDown(middle);
  EXPECT_TRUE(button->isHighlighted());
  window.touchCancel();
}

TEST_F(KSTemperatureCheckTest, TheAdviceAreaIsTallerOnTheFourInchScreen) {
  for (double height : {568.0, 480.0}) {
    kit::Screen::mainScreen()->setBounds({0, 0, 320, height});
    auto screen = std::make_shared<TemperatureScreen>();
    screen->view();
    EXPECT_EQ(screen->adviceTextWebView()->frame().height(), height == 568 ? 240 : 152) << height;
  }
  kit::Screen::mainScreen()->setBounds({0, 0, 320, 568});
}

}  // namespace
