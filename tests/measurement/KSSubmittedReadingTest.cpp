// Every measuring screen stores what the member saw and pressed, with its own
// time, once: signed in or out, with the sign-in cancelled before it is
// given, with a second reading or a new connection before "提交", and with
// "提交" pressed again on the stored reading. The stored record's advice
// stays until a reading different from it is entered or measured.
#include <gtest/gtest.h>

#include <functional>

#include "check_screens_test.h"
#include "instruments/KSTemperatureCheckAccessory.h"
#include "instruments/body_scale_simulator.h"
#include "instruments/bp_simulator.h"
#include "instruments/ecg_simulator.h"
#include "instruments/glucose_meter_simulator.h"
#include "instruments/pulse_oximeter_simulator.h"
#include "instruments/thermometer_simulator.h"
#include "measurement/KSBloodGlucoseCheckViewController.h"
#include "measurement/KSBloodOxygenCheckViewController.h"
#include "measurement/KSBloodPressureCheckViewController.h"
#include "measurement/KSECGCheckViewController.h"
#include "measurement/KSTemperatureCheckViewController.h"
#include "measurement/KSWeightCheckViewController.h"
#include "measurement/ecg_recording.h"
#include "ui/NumericalInputTextField.h"
#include "ui/alert_driver.h"

namespace {

namespace cls = KSCheckScreenClass;
using Panel = KSBLEConnectionProgressView;
using Screen = KSCheckItemsBaseViewController;
using Monitor = kstest::BloodPressureMonitorSimulator;
using Meter = kstest::GlucoseMeterSimulator;
using Recorder = kstest::ECGRecorderSimulator;
using Oximeter = kstest::PulseOximeterSimulator;
using Thermometer = kstest::ThermometerSimulator;

class KSSubmittedReadingTest : public kstest::CheckScreensTest {
 protected:
  // Presses "提交" and answers each sign-in it asks for: 取消 first when
  // `cancelFirst`, then a sign-in. Signed in, the post follows at once.
  void submit(Screen& screen, bool signedIn, bool cancelFirst) {
    advance(0.5);  // read before it is pressed
    if (signedIn) {
      exchange->answer();
      ASSERT_TRUE(press(screen));
      settleNet();
      advance(1);
      return;
    }
    if (cancelFirst) {
      ASSERT_TRUE(press(screen));
      advance(1);
      ASSERT_TRUE(presentedLogin());
      ASSERT_TRUE(ui->tapText("取消"));
      advance(1);
      ASSERT_EQ(exchange->postCount(), postsBefore);
    }
    ASSERT_TRUE(press(screen));
    advance(1);
    ASSERT_TRUE(presentedLogin());
    ASSERT_TRUE(signInForThePost("170"));
  }
  // 取消 on a sign-in the screen asked for by itself.
  void cancelAnySignIn() {
    advance(1);
    if (!presentedLogin()) return;
    ASSERT_TRUE(ui->tapText("取消"));
    advance(1);
  }
  bool adviceShown(Screen& screen) {
    return screen.isAdviceShown() && screen.segmentedControl()->selectedSegmentIndex() == 1 &&
           adviceText(screen).find(kAdviceWords) != std::string::npos;
  }
  // Waits for the screen's instrument to connect, searching again (重新搜索)
  // when the search fails.
  void awaitConnection(Screen& screen) {
    for (int second = 0; second < 25 && panelState(screen) != Panel::kStateConnected; ++second) {
      cancelAnySignIn();
      if (panelState(screen) == Panel::kStateFailed) {
        ASSERT_TRUE(ui->tapLink("重新搜索"));
      }
      advance(1);
    }
    ASSERT_EQ(panelState(screen), Panel::kStateConnected);
  }
  void leave() {
    kit::setRootViewController(ui->windowPtr(), nullptr);
    settle();
  }
  // Shows the screen of a row of a table of instrument screens, the glucose
  // screen's period picked; counts the posts from there.
  std::shared_ptr<Screen> showRowScreen(const std::string& className) {
    postsBefore = exchange->postCount();
    auto screen = showScreen<Screen>(className);
    if (auto* g = dynamic_cast<KSBloodGlucoseCheckViewController*>(screen.get()))
      g->measureTypeTextField()->didSelectedAtRow(0);
    return screen;
  }
  // Ends a row of a table of instrument screens: a row that failed leaves
  // no alert in front of the next, and its instrument goes out of range (the
  // meter "SJM.EPG" is also a card's name).
  void endInstrumentRow() {
    while (kstest::openAlertCount() > 0 && kstest::tapAlertButton("确定")) {
    }
    leave();
    for (const std::string& id : backend().identifiers()) backend().removePeripheral(id);
    settle();
  }
  size_t postsBefore = 0;
};

// --- Hand entry ---------------------------------------------------------------

struct HandCase {
  const char* screen;
  const char* setting;
  // The record's keys of the values, in the order of the screen's number fields.
  std::vector<const char*> keys;
  std::vector<std::string> first, second, changed;
  bool messageOnParent;
};

std::vector<std::shared_ptr<NumericalInputTextField>> numberFields(Screen& s) {
  if (auto* t = dynamic_cast<KSTemperatureCheckViewController*>(&s)) return {t->temperatureTextField()};
  if (auto* g = dynamic_cast<KSBloodGlucoseCheckViewController*>(&s)) return {g->resultTextField()};
  if (auto* b = dynamic_cast<KSBloodPressureCheckViewController*>(&s))
    return {b->systolicPressureTextField(), b->diastolicPressureTextField(), b->pulseTextField()};
  return {dynamic_cast<KSWeightCheckViewController&>(s).weigthTextField()};
}

std::string timeShown(Screen& s) {
  if (auto* t = dynamic_cast<KSTemperatureCheckViewController*>(&s)) return t->dateTextField()->text();
  if (auto* g = dynamic_cast<KSBloodGlucoseCheckViewController*>(&s)) return g->dateTextField()->text();
  if (auto* b = dynamic_cast<KSBloodPressureCheckViewController*>(&s)) return b->dateTextField()->text();
  return dynamic_cast<KSWeightCheckViewController&>(s).dateTextField()->text();
}

const HandCase kHandCases[] = {
    {cls::kTemperature, "Type_2", {"temperature"}, {"36.555"}, {"37.2"}, {"36.8"}, true},
    {cls::kBloodGlucose, "Type_6", {"sugar"}, {"5.6"}, {"6.1"}, {"7.3"}, false},
    {cls::kBloodPressure,
     "Type_0",
     {"sbp", "dbp", "pulse"},
     {"120", "80", "70"},
     {"126", "82", "71"},
     {"131", "85", "75"},
     false},
    {cls::kWeight, "Type_9", {"weight"}, {"65.5"}, {"66.1"}, {"64.9"}, false},
};

// Typed values are stamped with the time they are entered; a second reading
// typed before "提交" replaces the first; "提交" on the stored reading again
// (also after opening and closing its field) says so and stores nothing; a
// changed number is a new reading.
TEST_F(KSSubmittedReadingTest, AHandEnteredReadingIsStoredAsShownOnce) {
  for (const HandCase& c : kHandCases) {
    for (const bool signedIn : {true, false}) {
      for (const bool cancelFirst : {false, true}) {
        for (const bool secondBefore : {false, true}) {
          if (signedIn && cancelFirst) continue;
          SCOPED_TRACE(std::string(c.screen) + (signedIn ? " signed in" : " signed out") +
                       (cancelFirst ? ", 取消 first" : "") + (secondBefore ? ", a second reading first" : ""));
          if (signedIn) signIn();
          else signOut();
          KSUserModel::currentUser()->stature = kit::Value("170");
          storeDataInputSetting(kit::Value::array({{{c.setting, false}}}));
          postsBefore = exchange->postCount();
          auto screen = showScreen<Screen>(c.screen);
          ASSERT_TRUE(screen);
          if (auto* g = dynamic_cast<KSBloodGlucoseCheckViewController*>(screen.get()))
            g->measureTypeTextField()->didSelectedAtRow(0);
          const auto fields = numberFields(*screen);
          auto type = [&](const std::vector<std::string>& values) {
            for (size_t i = 0; i < fields.size(); ++i) {
              ASSERT_TRUE(ui->typeText(fields[i], values[i] + "\n"));
              cancelAnySignIn();
            }
          };
          type(c.first);
          const std::vector<std::string>* pressed = &c.first;
          if (secondBefore) {
            advance(2);
            type(c.second);
            pressed = &c.second;
          }
          const std::string time = timeShown(*screen);
          ASSERT_EQ(time.size(), 19u);
          submit(*screen, signedIn, cancelFirst);
          ASSERT_EQ(exchange->postCount(), postsBefore + 1);
          const kit::Value record = exchange->lastRecord();
          for (size_t i = 0; i < c.keys.size(); ++i) EXPECT_EQ(record[c.keys[i]], (*pressed)[i]) << c.keys[i];
          EXPECT_EQ(record["createTime"], time);
          EXPECT_TRUE(adviceShown(*screen));
          EXPECT_EQ(buttonTitle(*screen), "提交");

          // Pressed again, as it is and after its field was opened and
          // closed unchanged: stored once, said so, the advice stays.
          for (const bool reopened : {false, true}) {
            if (reopened) {
              ASSERT_TRUE(ui->tap(fields.front()));
              screen->view()->endEditing(true);
              advance(1);
            }
            ASSERT_TRUE(press(*screen));
            settleNet();
            advance(0.5);
            EXPECT_FALSE(presentedLogin());
            EXPECT_EQ(exchange->postCount(), postsBefore + 1);
            EXPECT_EQ(messageIn(c.messageOnParent ? nav->view() : screen->view()), Screen::kAlreadyStoredMessage);
            EXPECT_TRUE(adviceShown(*screen));
            advance(3);
          }

          // A changed number is a new reading with its own time.
          advance(2);
          type(c.changed);
          EXPECT_FALSE(screen->isAdviceShown());
          const std::string changedTime = timeShown(*screen);
          EXPECT_NE(changedTime, time);
          signIn();
          submit(*screen, true, false);
          ASSERT_EQ(exchange->postCount(), postsBefore + 2);
          EXPECT_EQ(exchange->lastRecord()[c.keys.front()], c.changed.front());
          EXPECT_EQ(exchange->lastRecord()["createTime"], changedTime);
          leave();
        }
      }
    }
  }
  KSUserModel::currentUser()->stature = std::nullopt;
}

// Turning the glucose period after "提交" is another reading: the stored
// one's advice goes, and the same value is stored again with its period.
TEST_F(KSSubmittedReadingTest, AnotherGlucosePeriodDropsTheAdviceAndIsANewReading) {
  storeDataInputSetting(kit::Value::array({{{"Type_6", false}}}));
  auto screen = showScreen<KSBloodGlucoseCheckViewController>(cls::kBloodGlucose);
  ASSERT_TRUE(screen);
  screen->measureTypeTextField()->didSelectedAtRow(0);
  ASSERT_TRUE(ui->typeText(screen->resultTextField(), "5.6\n"));
  submit(*screen, true, false);
  ASSERT_EQ(exchange->postCount(), 1u);
  ASSERT_TRUE(adviceShown(*screen));
  screen->measureTypeTextField()->didSelectedAtRow(1);
  advance(1);
  EXPECT_FALSE(screen->isAdviceShown());
  EXPECT_EQ(screen->segmentedControl()->selectedSegmentIndex(), 0);
  submit(*screen, true, false);
  ASSERT_EQ(exchange->postCount(), 2u);
  EXPECT_NE(exchange->posts()[0].body, exchange->posts()[1].body);
}

// A number the scale cannot show leaves no arrow at the number before it.
TEST_F(KSSubmittedReadingTest, ARefusedNumberLeavesNoArrowAtTheOneBefore) {
  storeDataInputSetting(kit::Value::array({{{"Type_2", false}, {"Type_6", false}}}));
  auto temperature = showScreen<KSTemperatureCheckViewController>(cls::kTemperature);
  ASSERT_TRUE(ui->typeText(temperature->temperatureTextField(), "37.5\n"));
  ASSERT_GT(temperature->temperatureIndicatoreView()->temperatureValue(), 0);
  ASSERT_TRUE(ui->typeText(temperature->temperatureTextField(), "48\n"));
  EXPECT_EQ(temperature->temperatureIndicatoreView()->temperatureValue(), 0);
  leave();
  auto glucose = showScreen<KSBloodGlucoseCheckViewController>(cls::kBloodGlucose);
  glucose->measureTypeTextField()->didSelectedAtRow(0);
  ASSERT_TRUE(ui->typeText(glucose->resultTextField(), "5.6\n"));
  ASSERT_FALSE(glucose->glucoseView()->glucoseValueDict().is_null());
  ASSERT_TRUE(ui->typeText(glucose->resultTextField(), "0.1\n"));
  EXPECT_TRUE(glucose->glucoseView()->glucoseValueDict().is_null());
}

// --- Instruments ----------------------------------------------------------------

// The card's recordings: each connection's is a new one, whatever the
// sign-in did, and the one shown when "提交" is pressed is stored with its
// own time, once.
TEST_F(KSSubmittedReadingTest, TheECGRecordingShownIsStoredWithItsOwnTime) {
  using Recorder = kstest::ECGRecorderSimulator;
  using kstest::ECGRecording;
  for (const bool signedIn : {true, false}) {
    for (const bool secondRecording : {false, true}) {
      SCOPED_TRACE(std::string(signedIn ? "signed in" : "signed out, 取消 at each sign-in") +
                   (secondRecording ? ", a second recording first" : ""));
      if (signedIn) signIn();
      else signOut();
      postsBefore = exchange->postCount();
      Recorder recorder(backend(), Recorder::Model::brdg);
      recorder.setRecording({});
      auto screen = showScreen<KSECGCheckViewController>(cls::kECG);
      advance(1);
      cancelAnySignIn();
      awaitConnection(*screen);
      cancelAnySignIn();
      auto record = [&](int heartRate, size_t frames) {
        ASSERT_TRUE(recorder.send(ECGRecording::frames(heartRate, frames, false)));
        settle();
        ASSERT_TRUE(recorder.send({Recorder::finishInstruction()}));
        settle();
        ASSERT_EQ(buttonTitle(*screen), "提交");
      };
      record(75, 2);
      if (secondRecording) {
        if (!signedIn) {
          // 提交, then 取消 at its sign-in.
          advance(0.5);  // the reading seen before it is pressed
          ASSERT_TRUE(press(*screen));
          advance(1);
          ASSERT_TRUE(presentedLogin());
          ASSERT_TRUE(ui->tapText("取消"));
          advance(1);
        }
        // The card connects again and records anew: as the screen comes
        // back from the sign-in, or after its link dropped.
        if (signedIn) recorder.peripheral()->dropConnection();
        advance(1);
        awaitConnection(*screen);
        cancelAnySignIn();
        advance(2);
        record(80, 3);
      }
      const std::string time = screen->dateTextField()->text();
      submit(*screen, signedIn, false);
      ASSERT_EQ(exchange->postCount(), postsBefore + 1);
      const kit::Value stored = exchange->lastRecord();
      const std::string rate = secondRecording ? "80" : "75";
      const size_t frames = secondRecording ? 3 : 2;
      std::string samples;
      for (const auto& segment : stored["details"]) {
        EXPECT_EQ(segment["heartRate"], rate);
        samples += kit::stringValue(segment["ecgValue"]);
      }
      EXPECT_EQ(stored["details"].size(), frames);
      const kit::Bytes expected = ECGRecording::samples(secondRecording ? 80 : 75, frames);
      EXPECT_EQ(samples, kit::hexText(expected.data(), expected.size()));
      EXPECT_EQ(stored["createTime"], time);
      // Not offered again.
      EXPECT_NE(buttonTitle(*screen), "提交");
      ASSERT_TRUE(press(*screen));
      settleNet();
      EXPECT_EQ(exchange->postCount(), postsBefore + 1);
      leave();
    }
  }
}

// The oximeter streams on after "提交": the stored series' advice stays to
// be read while the series goes on, and the next "提交" stores only the
// readings that came after the stored ones. A new connection drops it.
TEST_F(KSSubmittedReadingTest, TheOximetersAdviceStaysWhileItStreamsOn) {
  kstest::PulseOximeterSimulator oximeter(sharedBackend());
  auto screen = showScreen<KSBloodOxygenCheckViewController>(cls::kBloodOxygen);
  advance(1);
  ASSERT_TRUE(oximeter.isStreaming());
  ASSERT_TRUE(oximeter.sendMeasurement(97, 72, 30));
  ASSERT_TRUE(oximeter.sendMeasurement(98, 73, 31));
  settle();
  submit(*screen, true, false);
  ASSERT_EQ(exchange->postCount(), 1u);
  EXPECT_EQ(exchange->lastRecord()["oxygenValue"], "6162");
  ASSERT_TRUE(adviceShown(*screen));
  for (const uint8_t oxygen : std::vector<uint8_t>{96, 97, 99, 95}) {
    advance(1);
    ASSERT_TRUE(oximeter.sendMeasurement(oxygen, 70, 30));
    settle();
    EXPECT_TRUE(adviceShown(*screen)) << int{oxygen};
  }
  ASSERT_EQ(buttonTitle(*screen), "提交");
  submit(*screen, true, false);
  ASSERT_EQ(exchange->postCount(), 2u);
  EXPECT_EQ(exchange->lastRecord()["oxygenValue"], "6061635f");
  EXPECT_TRUE(adviceShown(*screen));

  // Connected again (the screen covered and shown again): a new measurement.
  nav->pushViewController(std::make_shared<kit::ViewController>(), false);
  advance(1);
  nav->popViewControllerAnimated(false);
  advance(1);
  settleNet();
  awaitConnection(*screen);
  EXPECT_FALSE(screen->isAdviceShown());
}

// The thermometer holds its last measurement and every poll reads it again:
// the same value is the same measurement (its time stays; once stored, its
// advice stays and it is not offered again). After 开始 the value read is a
// new measurement, also when equal; a different value is one at any time.
TEST_F(KSSubmittedReadingTest, TheThermometersRepeatedValueIsTheStoredMeasurement) {
  kstest::ThermometerSimulator thermometer(sharedBackend(), kstest::ThermometerSimulator::Family::tv221u);
  thermometer.setReading(2, 37, 20);
  auto screen = showScreen<KSTemperatureCheckViewController>(cls::kTemperature);
  advance(1);  // read as it connects
  ASSERT_EQ(screen->temperatureTextField()->text(), "37.2");
  submit(*screen, true, false);
  ASSERT_EQ(exchange->postCount(), 1u);
  const std::string storedTime = screen->dateTextField()->text();
  ASSERT_TRUE(adviceShown(*screen));

  // 开始: the same value, measured again, is offered with its own time,
  // which stays as the thermometer is polled on.
  advance(2);
  ASSERT_TRUE(press(*screen));
  advance(1);
  EXPECT_EQ(screen->temperatureTextField()->text(), "37.2");
  EXPECT_EQ(buttonTitle(*screen), "提交");
  EXPECT_FALSE(screen->isAdviceShown());
  const std::string newTime = screen->dateTextField()->text();
  EXPECT_NE(newTime, storedTime);
  advance(2);
  EXPECT_EQ(screen->dateTextField()->text(), newTime);
  submit(*screen, true, false);
  ASSERT_EQ(exchange->postCount(), 2u);
  EXPECT_EQ(exchange->lastRecord()["createTime"], newTime);

  // Polled on, the stored value is the stored measurement.
  for (int poll = 0; poll < 3; ++poll) {
    advance(1);
    EXPECT_TRUE(adviceShown(*screen));
    EXPECT_EQ(buttonTitle(*screen), "开始");
    EXPECT_EQ(screen->dateTextField()->text(), newTime);
  }
  EXPECT_EQ(exchange->postCount(), 2u);
  thermometer.setReading(2, 36, 80);
  advance(1);
  EXPECT_EQ(screen->temperatureTextField()->text(), "36.8");
  EXPECT_FALSE(screen->isAdviceShown());
  EXPECT_EQ(buttonTitle(*screen), "提交");
}

// Every instrument screen, "提交" pressed with nobody signed in any more:
// the screen lets its instrument go under the sign-in and connects it again
// as it comes back. That connection goes on from the one before: the record
// just stored stays shown with its time and advice (the card's screen, its
// tip), the value the instrument sends again is not offered nor stored
// again, and a different one is a new reading (the oximeter's series streams
// on beside the advice, as after any store).
TEST_F(KSSubmittedReadingTest, TheInstrumentBackAfterTheSignInForSubmitKeepsTheStoredReading) {
  // What the instrument does for the reading pressed, to send its value
  // again, and to give another; each holds the instrument in range.
  struct Steps {
    std::function<void(Screen&)> measure, again, another;
  };
  struct Case {
    const char* screen;
    std::function<Steps()> add;
  };
  auto ok = [](bool sent) { ASSERT_TRUE(sent); };
  const Case cases[] = {
      {cls::kBloodPressure,
       [this, ok] {
         auto monitor = std::make_shared<Monitor>(backend(), Monitor::Family::spple);
         auto result = [](uint8_t systolic) { return Monitor::sppleResult(systolic, 81, 70, 2026, 1, 2, 3, 4); };
         return Steps{[this, monitor, ok, result](Screen& screen) {
                        ASSERT_TRUE(press(screen));
                        settle();
                        ok(monitor->send({result(126)}));
                      },
                      [monitor, ok, result](Screen&) { ok(monitor->send({result(126)})); },
                      [monitor, ok, result](Screen&) { ok(monitor->send({result(131)})); }};
       }},
      {cls::kBloodGlucose,
       [this, ok] {
         auto meter = std::make_shared<Meter>(sharedBackend(), Meter::Family::sjmEpg);
         return Steps{[meter, ok](Screen&) { ok(meter->send(Meter::sjmEpgFrame(58))); },
                      [meter, ok](Screen&) { ok(meter->send(Meter::sjmEpgFrame(58))); },
                      [meter, ok](Screen&) { ok(meter->send(Meter::sjmEpgFrame(64))); }};
       }},
      {cls::kTemperature,
       [this] {
         auto thermometer = std::make_shared<Thermometer>(sharedBackend(), Thermometer::Family::tv221u);
         thermometer->setReading(2, 37, 20);  // read as it connects, and again as it connects again
         return Steps{[thermometer](Screen&) {}, [thermometer](Screen&) {},
                      [thermometer](Screen&) { thermometer->setReading(2, 36, 80); }};
       }},
      {cls::kBloodOxygen,
       [this, ok] {
         auto oximeter = std::make_shared<Oximeter>(sharedBackend());
         return Steps{[oximeter, ok](Screen&) {
                        ok(oximeter->sendMeasurement(97, 72, 30));
                        ok(oximeter->sendMeasurement(98, 73, 31));
                      },
                      [oximeter, ok](Screen&) { ok(oximeter->sendMeasurement(98, 73, 31)); },
                      [oximeter, ok](Screen&) { ok(oximeter->sendMeasurement(95, 70, 30)); }};
       }},
      {cls::kECG,
       [this, ok] {
         auto recorder = std::make_shared<Recorder>(backend(), Recorder::Model::brdg);
         recorder->setRecording({});
         auto record = [recorder, ok](int heartRate, size_t frames) {
           ok(recorder->send(kstest::ECGRecording::frames(heartRate, frames, false)));
           ok(recorder->send({Recorder::finishInstruction()}));
         };
         // The card sends nothing by itself: it records as it is held.
         return Steps{[record](Screen&) { record(75, 2); }, [](Screen&) {}, [record](Screen&) { record(80, 3); }};
       }},
      {cls::kWeight,
       [this] {
         auto scale = std::make_shared<kstest::BodyScaleSimulator>(sharedBackend());
         // The scale answers 开始 only.
         return Steps{[this](Screen& screen) { ASSERT_TRUE(press(screen)); }, [](Screen&) {},
                      [this, scale](Screen& screen) {
                        kstest::BodyScaleSimulator::Body body;
                        body.rawWeight = 670;
                        scale->setBody(body);
                        ASSERT_TRUE(press(screen));
                      }};
       }},
  };
  auto timeOn = [](Screen& s) {
    if (auto* o = dynamic_cast<KSBloodOxygenCheckViewController*>(&s)) return o->dateTextField()->text();
    if (auto* e = dynamic_cast<KSECGCheckViewController*>(&s)) return e->dateTextField()->text();
    return timeShown(s);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screen);
    signIn();
    KSUserModel::currentUser()->stature = kit::Value("170");
    const Steps steps = c.add();
    auto screen = showRowScreen(c.screen);
    ASSERT_TRUE(screen);
    auto* ecg = dynamic_cast<KSECGCheckViewController*>(screen.get());
    const bool streams = dynamic_cast<KSBloodOxygenCheckViewController*>(screen.get()) != nullptr;
    auto storedShown = [&] {
      return ecg ? ecg->tipInfoLabel()->text() == ecg->tips()[KSECGCheckViewController::kTipSubmitted]
                 : adviceShown(*screen);
    };
    advance(1);
    awaitConnection(*screen);
    advance(1);
    steps.measure(*screen);
    settle();
    advance(1);
    ASSERT_EQ(buttonTitle(*screen), "提交");
    const std::string time = timeOn(*screen);

    // Signed out meanwhile: 提交 asks for the sign-in, and the member signs in.
    signOut();
    ASSERT_TRUE(press(*screen));
    advance(1);
    ASSERT_TRUE(presentedLogin());
    ASSERT_TRUE(signInForThePost("170"));
    awaitConnection(*screen);
    settleNet();
    EXPECT_EQ(exchange->postCount(), postsBefore + 1);
    EXPECT_TRUE(storedShown());
    EXPECT_EQ(timeOn(*screen), time);

    steps.again(*screen);
    settle();
    advance(1);
    EXPECT_TRUE(storedShown());
    // The oximeter's fields show its series as it streams on.
    if (!streams) {
      EXPECT_EQ(timeOn(*screen), time);
      EXPECT_NE(buttonTitle(*screen), "提交");
      ASSERT_TRUE(press(*screen));
      settleNet();
      advance(1);
    }
    EXPECT_EQ(exchange->postCount(), postsBefore + 1);

    steps.another(*screen);
    settle();
    advance(1);
    EXPECT_EQ(buttonTitle(*screen), "提交");
    EXPECT_EQ(storedShown(), streams);
    endInstrumentRow();
  }
  KSUserModel::currentUser()->stature = std::nullopt;
}

// The advice after "提交" on every instrument screen: a reading the
// instrument sends next that differs drops it.
TEST_F(KSSubmittedReadingTest, AMonitorReadingAfterTheStoredOneDropsItsAdvice) {
  Monitor monitor(backend(), Monitor::Family::spple);
  auto screen = showScreen<KSBloodPressureCheckViewController>(cls::kBloodPressure);
  advance(1);
  ASSERT_EQ(panelState(*screen), Panel::kStateConnected);
  auto measure = [&](uint8_t systolic) {
    ASSERT_TRUE(press(*screen));
    settle();
    ASSERT_TRUE(monitor.send({Monitor::sppleResult(systolic, 81, 70, 2026, 1, 2, 3, 4)}));
    settle();
    advance(1);
    ASSERT_EQ(buttonTitle(*screen), "提交");
  };
  measure(126);
  submit(*screen, true, false);
  ASSERT_EQ(exchange->postCount(), 1u);
  EXPECT_TRUE(adviceShown(*screen));
  measure(131);
  EXPECT_FALSE(screen->isAdviceShown());
}

// A double click on the button of every instrument screen: the reading
// arrives and turns the button to "提交" between its taps (the simulated
// monitor, scale and thermometer answer the first tap at once), and neither
// that tap nor a third within the click stores what the member never saw.
// Seen, it is stored by a tap of its own, once, also right after the next
// reading of a series streamed or polled onto the "提交" already shown.
TEST_F(KSSubmittedReadingTest, TheSecondTapOfADoubleClickDoesNotSubmitTheReadingItBrought) {
  // What the instrument does between the click's taps, and on its own
  // before the deliberate tap; each holds the instrument in range.
  struct Steps {
    std::function<void()> between, onward = [] {};
  };
  struct Case {
    const char* screen;
    std::function<Steps()> add;
  };
  const Case cases[] = {
      {cls::kBloodPressure,
       [this] {
         auto monitor = std::make_shared<Monitor>(backend(), Monitor::Family::spple);
         monitor->setMeasurement({Monitor::sppleResult(126, 81, 70, 2026, 1, 2, 3, 4)});
         return Steps{[monitor] {}};
       }},
      {cls::kWeight,
       [this] {
         auto scale = std::make_shared<kstest::BodyScaleSimulator>(sharedBackend());
         return Steps{[scale] {}};
       }},
      {cls::kTemperature,
       [this] {
         auto thermometer = std::make_shared<Thermometer>(sharedBackend(), Thermometer::Family::tv221u);
         thermometer->setFrame({0x01, 0x02, 0x03});  // nothing readable until it is asked
         return Steps{[this, thermometer] {
           thermometer->setReading(2, 37, 20);
           advance(KSTemperatureCheckAccessory::kPollInterval + 0.05);  // the first tap's poll answered
         }};
       }},
      {cls::kBloodGlucose,
       [this] {
         auto meter = std::make_shared<Meter>(sharedBackend(), Meter::Family::sjmEpg);
         return Steps{[meter] { ASSERT_TRUE(meter->send(Meter::sjmEpgFrame(58))); }};
       }},
      {cls::kBloodOxygen,
       [this] {
         auto oximeter = std::make_shared<Oximeter>(sharedBackend());
         return Steps{[oximeter] {
                        ASSERT_TRUE(oximeter->sendMeasurement(97, 72, 30));
                        ASSERT_TRUE(oximeter->sendMeasurement(98, 73, 31));
                      },
                      [oximeter] { ASSERT_TRUE(oximeter->sendMeasurement(99, 74, 32)); }};
       }},
      {cls::kECG,
       [this] {
         auto recorder = std::make_shared<Recorder>(backend(), Recorder::Model::brdg);
         recorder->setRecording({});
         return Steps{[recorder] {
           ASSERT_TRUE(recorder->send(kstest::ECGRecording::frames(75, 2, false)));
           ASSERT_TRUE(recorder->send({Recorder::finishInstruction()}));
         }};
       }},
  };
  KSUserModel::currentUser()->stature = kit::Value("170");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screen);
    const Steps steps = c.add();
    auto screen = showRowScreen(c.screen);
    ASSERT_TRUE(screen);
    advance(1);
    awaitConnection(*screen);
    advance(1);
    ASSERT_NE(buttonTitle(*screen), "提交");
    exchange->answer();
    ASSERT_TRUE(press(*screen));
    settle();
    steps.between();
    settle();
    ASSERT_EQ(buttonTitle(*screen), "提交");
    EXPECT_TRUE(press(*screen));  // the click's second tap
    settleNet();
    advance(0.1);
    EXPECT_TRUE(press(*screen));  // a third, still within the click
    settleNet();
    EXPECT_EQ(exchange->postCount(), postsBefore);
    EXPECT_FALSE(presentedLogin());

    advance(1);
    steps.onward();
    settle();
    EXPECT_EQ(buttonTitle(*screen), "提交");
    EXPECT_TRUE(press(*screen));
    settleNet();
    EXPECT_EQ(exchange->postCount(), postsBefore + 1);
    endInstrumentRow();
  }
  KSUserModel::currentUser()->stature = std::nullopt;
}

}  // namespace
