// What the member saw and pressed is what the local service stores, once,
// with its own time: every measuring screen of the check-item container,
// by instrument and by hand where it takes hand entry, walked through the
// ways to "提交" (signed in; signed out with 取消 or 登录 at each sign-in;
// a second reading or the instrument reconnecting before "提交"; "提交"
// pressed once and again), read back from the service's own records. After
// "提交" the stored record's advice shows, also while the oximeter streams on,
// and after the sign-in it asked for, with the instrument connected again
// and sending its value again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "check_items_end_to_end_test.h"
#include "core/KSDataHelper.h"
#include "core/KSLoginNavigationController.h"
#include "core/KSLoginViewController.h"
#include "instruments/KSInstrumentFamilies.h"
#include "kit/devices/bluetooth/simulated_backend.h"
#include "kit/foundation/bytes.h"
#include "kit/foundation/user_defaults.h"
#include "measurement/KSBloodGlucoseCheckViewController.h"
#include "measurement/KSBloodOxygenCheckViewController.h"
#include "measurement/KSBloodPressureCheckViewController.h"
#include "measurement/KSECGCheckViewController.h"
#include "measurement/KSTemperatureCheckViewController.h"
#include "measurement/KSWeightCheckViewController.h"
#include "simulators/body_scale_simulator.h"
#include "simulators/bp_simulator.h"
#include "simulators/ecg_simulator.h"
#include "simulators/glucose_meter_simulator.h"
#include "simulators/notifications.h"
#include "simulators/pulse_oximeter_simulator.h"
#include "simulators/thermometer_simulator.h"
#include "ui/KSMenuItem.h"

namespace {

using Screen = KSCheckItemsBaseViewController;
using Panel = KSBLEConnectionProgressView;
using Kind = KSInstrumentFamilyKind;

// --- The table ---------------------------------------------------------------

enum class Entry { instrument, hand };
enum class SignIn { signedIn, cancelEachThenSignIn, signInWhenAsked };
const SignIn kSignIns[] = {SignIn::signedIn, SignIn::cancelEachThenSignIn, SignIn::signInWhenAsked};
// Before "提交": nothing, a second reading, or the instrument's link drops
// and it connects again.
enum class Meanwhile { nothing, secondReading, reconnection };

struct Row {
  long type;
  std::string screen;
  Entry entry;
  SignIn signIn;
  Meanwhile meanwhile;

  std::string name() const {
    static const char* const meanwhiles[] = {"", ", a second reading first", ", reconnected first"};
    return screen + (entry == Entry::hand ? " by hand, " : " by instrument, ") + signInName(signIn) +
           meanwhiles[static_cast<int>(meanwhile)];
  }
  static std::string signInName(SignIn signIn) {
    static const char* const names[] = {"signed in", "signed out, 取消 at each sign-in then 登录",
                                        "signed out, 登录 when asked"};
    return names[static_cast<int>(signIn)];
  }
};

// The rows of one way of signing in for every screen of the container's
// menu: its instrument, if it has a family, and hand entry, if it has a
// data-input setting.
std::vector<Row> rowsFor(KSCheckItemHomeViewController& home, SignIn signIn) {
  std::vector<Row> rows;
  const kit::Value& items = home.dropMenuItems();
  for (size_t i = 0; i < items.size(); ++i) {
    const kit::Value* typeValue = kit::find(items[i], kMenuItemIndexKey);
    if (!typeValue) continue;
    const long type = static_cast<long>(kit::integerValue(*typeValue));
    auto screen = std::dynamic_pointer_cast<Screen>(home.checkViewControllerForType(type));
    if (!screen) continue;
    std::vector<Entry> entries;
    if (screen->instrumentFamily()) entries.push_back(Entry::instrument);
    if (screen->dataInputItemType()) entries.push_back(Entry::hand);
    for (const Entry entry : entries)
      for (const Meanwhile meanwhile : {Meanwhile::nothing, Meanwhile::secondReading, Meanwhile::reconnection}) {
        if (entry == Entry::hand && meanwhile == Meanwhile::reconnection) continue;
        rows.push_back({type, KSMenuItem::text(items[i]), entry, signIn, meanwhile});
      }
  }
  return rows;
}

// --- What the member sees ------------------------------------------------------

// The fields a screen shows its reading in, by the record's key, and its time.
struct Face {
  std::vector<std::pair<std::string, std::shared_ptr<kit::TextField>>> values;
  std::shared_ptr<kit::TextField> time;
};

Face faceOf(Screen& s) {
  if (auto* b = dynamic_cast<KSBloodPressureCheckViewController*>(&s))
    return {{{"sbp", b->systolicPressureTextField()},
             {"dbp", b->diastolicPressureTextField()},
             {"pulse", b->pulseTextField()}},
            b->dateTextField()};
  if (auto* t = dynamic_cast<KSTemperatureCheckViewController*>(&s))
    return {{{"temperature", t->temperatureTextField()}}, t->dateTextField()};
  if (auto* g = dynamic_cast<KSBloodGlucoseCheckViewController*>(&s))
    return {{{"sugar", g->resultTextField()}}, g->dateTextField()};
  if (auto* w = dynamic_cast<KSWeightCheckViewController*>(&s))
    return {{{"weight", w->weigthTextField()}, {"bmi", w->BMITextField()}}, w->dateTextField()};
  // The series the oximeter gathers are the instrument's to say.
  if (auto* o = dynamic_cast<KSBloodOxygenCheckViewController*>(&s)) return {{}, o->dateTextField()};
  if (auto* e = dynamic_cast<KSECGCheckViewController*>(&s))
    return {{{"heartRate", e->heartRateLabel()}}, e->dateTextField()};
  ADD_FAILURE() << "no face known for " << s.title();
  return {};
}

// The numbers typed by hand for reading n, by the record's key.
std::string typed(const std::string& key, int n) {
  static const std::map<std::string, std::vector<std::string>> numbers = {
      {"sbp", {"120", "126"}},           {"dbp", {"80", "82"}},
      {"pulse", {"70", "71"}},           {"sugar", {"5.6", "6.1"}},
      {"temperature", {"36.5", "37.1"}}, {"weight", {"65.5", "66.1"}}};
  auto it = numbers.find(key);
  return it == numbers.end() ? std::string() : it->second.at(static_cast<size_t>(n - 1));
}

// A reading as shown when "提交" was pressed: the record's values by key, and its time.
struct Shown {
  std::map<std::string, std::string> values;
  std::string time;
  bool operator==(const Shown&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Shown& shown) {
  out << shown.time;
  for (const auto& [key, value] : shown.values) out << " " << key << "=" << value;
  return out;
}

// --- The instruments -----------------------------------------------------------------

// The ECG card's recording n: its heart rate, frames, and the samples the record keeps.
struct Recording {
  int heartRate;
  std::vector<kit::Bytes> notifications;
  kit::Bytes samples;
};

Recording recording(int n) {
  Recording r{70 + 5 * n, {}, {}};
  for (int frame = 0; frame < 1 + n; ++frame) {
    const auto samples = simulators::ECGRecorderSimulator::traceSamples(r.heartRate, frame * 199);
    r.samples.insert(r.samples.end(), samples.begin(), samples.end());
    auto pieces = simulators::chunkFrame(
        simulators::ECGRecorderSimulator::waveFrame(static_cast<uint8_t>(r.heartRate), samples), 20);
    r.notifications.insert(r.notifications.end(), pieces.begin(), pieces.end());
  }
  r.notifications.push_back(simulators::ECGRecorderSimulator::finishInstruction());
  return r;
}

kit::Bytes pressureResult(int n) {
  return simulators::BloodPressureMonitorSimulator::sppleResult(static_cast<uint8_t>(120 + 6 * n),
                                                                static_cast<uint8_t>(78 + 2 * n),
                                                                static_cast<uint8_t>(66 + 3 * n), 2026, 1, 2, 3, 4);
}

simulators::BodyScaleSimulator::Body body(int n) {
  simulators::BodyScaleSimulator::Body b;
  b.rawWeight = static_cast<uint16_t>(640 + 7 * n);
  return b;
}

class KSStoredReadingsEndToEndTest : public kstest::CheckItemsEndToEndTest, public testing::WithParamInterface<SignIn> {
 protected:
  void SetUp() override {
    CheckItemsEndToEndTest::SetUp();
    // The member's height is the service's, given back at each sign-in.
    const Reply reply =
        post(Api::UpdateMemberInfo, {{"accountId", KSUserModel::text(KSUserModel::currentUser()->accountId)},
                                     {"dataJson", kit::jsonText(kit::Value{{"height", "170"}})}});
    ASSERT_FALSE(reply.error) << reply.error->localizedDescription;
  }
  void putInstrumentsInRange() override {
    radio = std::make_shared<kit::SimulatedBLEBackend>();
    kit::BLEBackend::setDefaultBackend(radio);
  }
  void takeInstrumentsAway() override {
    outOfRange();
    kit::BLEBackend::setDefaultBackend(nullptr);
    radio.reset();
  }
  void outOfRange() {
    monitor.reset();
    meter.reset();
    oximeter.reset();
    card.reset();
    thermometer.reset();
    scale.reset();
  }

  // The row's instrument, in range alone, ready to give reading 1.
  void inRange(Kind kind) {
    switch (kind) {
      case Kind::bloodPressure:
        monitor = std::make_unique<simulators::BloodPressureMonitorSimulator>(
            *radio, simulators::BloodPressureMonitorSimulator::Family::spple, "monitor");
        break;
      case Kind::bloodGlucose:
        meter = std::make_unique<simulators::GlucoseMeterSimulator>(
            radio, simulators::GlucoseMeterSimulator::Family::sjmEpg, "meter");
        break;
      case Kind::bloodOxygen:
        oximeter = std::make_unique<simulators::PulseOximeterSimulator>(radio);
        // A connection's first series is timed from when the oximeter was told to send.
        oximeter->setStreamingStartedHandler([this] {
          streamingSince = KSDataHelper::fetchRightNowTimeStringWithFormatyyyyMMddHHmmss();
          ++streamsStarted;
        });
        break;
      case Kind::ecg:
        card = std::make_unique<simulators::ECGRecorderSimulator>(*radio, simulators::ECGRecorderSimulator::Model::brdg,
                                                                  "card");
        break;
      case Kind::temperature:
        thermometer = std::make_unique<simulators::ThermometerSimulator>(
            radio, simulators::ThermometerSimulator::Family::iBT11Uart);
        break;
      case Kind::bodyScale: scale = std::make_unique<simulators::BodyScaleSimulator>(radio); break;
    }
    ready(kind, 1);
  }
  std::shared_ptr<kit::SimulatedPeripheral> peripheral() {
    if (monitor) return monitor->peripheral();
    if (meter) return meter->peripheral();
    if (oximeter) return oximeter->peripheral();
    if (card) return card->peripheral();
    if (thermometer) return thermometer->peripheral();
    return scale->peripheral();
  }
  // What the instrument gives at its next start or connection: reading n.
  void ready(Kind kind, int n) {
    switch (kind) {
      case Kind::bloodPressure: monitor->setMeasurement({pressureResult(n)}); break;
      case Kind::bloodGlucose: break;
      case Kind::bloodOxygen: break;
      case Kind::ecg: card->setRecording(recording(n).notifications); break;
      case Kind::temperature: thermometer->setReading(2, 36, static_cast<uint8_t>(40 + 20 * n)); break;
      case Kind::bodyScale: scale->setBody(body(n)); break;
    }
    readied = n;
  }

  // The member measures reading n with the instrument: started on the
  // screen where it waits for 开始, else given by the instrument itself; a
  // card or thermometer gives one only as it connects (the first as the
  // screen found it). Waits until the screen offers it.
  void measure(Kind kind, Screen& screen, int n) {
    const bool givenAtConnection = n == 1 && title(screen) == "提交";
    ready(kind, n);
    switch (kind) {
      case Kind::bloodPressure:
        if (title(screen) == "开始") {
          start(screen);
        } else {
          ASSERT_TRUE(monitor->send({pressureResult(n)}));
        }
        break;
      case Kind::bloodGlucose: ASSERT_TRUE(meter->sendSJMEPGReading(static_cast<uint8_t>(50 + 6 * n))); break;
      case Kind::bloodOxygen:
        // The first reading of a connection begins its series; the second offers it.
        for (int sample = 0; sample < 2; ++sample) {
          streamOn(static_cast<uint8_t>(94 + n), static_cast<uint16_t>(68 + n));
          advance(1);
        }
        break;
      case Kind::ecg:
        if (!givenAtConnection) reconnect(screen);
        recorded = n;
        // Recorded once: the next connection records nothing unless readied.
        card->setRecording({});
        break;
      case Kind::temperature:
        if (!givenAtConnection) reconnect(screen);
        if (title(screen) == "开始") start(screen);
        break;
      case Kind::bodyScale:
        if (title(screen) == "开始") {
          start(screen);
        } else {
          const auto writes = scale->peripheral()->writes();
          ASSERT_FALSE(writes.empty());
          ASSERT_TRUE(scale->sendResult(simulators::BodyScaleSimulator::resultFrame(body(n), writes.back().value)));
        }
        break;
    }
    advance(1);
    answerSignIns(false);
    ASSERT_EQ(title(screen), "提交") << "reading " << n;
  }
  // 开始, pressed again where it waited for a sign-in: the member who
  // refused it signs in at the next.
  void start(Screen& screen) {
    for (int attempt = 0; attempt < 3 && title(screen) == "开始"; ++attempt) {
      ASSERT_TRUE(press(screen));
      advance(1);
      answerSignIns(attempt > 0);
    }
  }
  // The oximeter's next reading of its stream, kept as its series has it.
  void streamOn(uint8_t oxygen, uint16_t pulse) {
    ASSERT_TRUE(oximeter->sendMeasurement(oxygen, pulse, 30));
    settleAll();
    if (series.empty()) seriesTime = streamsStarted > streamsTimed ? streamingSince : timeShown();
    streamsTimed = streamsStarted;
    series.push_back(oxygen);
    seriesPulse.push_back(static_cast<uint8_t>(pulse));
  }
  std::string timeShown() { return faceOf(*current<Screen>()).time->text(); }

  // The link drops and the instrument connects again (searched again where the search failed).
  void reconnect(Screen& screen) {
    peripheral()->dropConnection();
    advance(1);
    series.clear();
    seriesPulse.clear();
    for (int second = 0; second < 30 && !(screen.progressView()->currentState() == Panel::kStateConnected &&
                                          screen.connectedInstrument());
         ++second) {
      answerSignIns(false);
      if (screen.progressView()->currentState() == Panel::kStateFailed) {
        ASSERT_TRUE(ui->tapLink("重新搜索"));
      }
      advance(1);
    }
    ASSERT_EQ(screen.progressView()->currentState(), Panel::kStateConnected);
    answerSignIns(false);
    if (card) {
      // The card records what it was readied with, once.
      advance(1);
      recorded = readied;
      card->setRecording({});
    }
  }

  // --- Signing in ---

  std::shared_ptr<KSLoginViewController> presentedLogin() {
    auto loginNav =
        std::dynamic_pointer_cast<KSLoginNavigationController>(appDelegate->tabs->presentedViewController());
    return loginNav ? std::dynamic_pointer_cast<KSLoginViewController>(loginNav->topViewController()) : nullptr;
  }
  // Answers the sign-in asked for, if any, as the row's flow does: 取消 at
  // each until the one "提交" asks for when it is to store (`storing`), or
  // 登录 at once.
  void answerSignIns(bool storing) {
    for (int asked = 0; asked < 5; ++asked) {
      auto login = presentedLogin();
      if (!login) return;
      if (flow == SignIn::cancelEachThenSignIn && !storing) {
        ASSERT_TRUE(ui->tapText("取消"));
        advance(1);
        continue;
      }
      const std::string phone = kMemberPhone;
      // The last member's number, and the password kept for it, may be
      // filled in already.
      login->userNameTextField()->setText("");
      ASSERT_TRUE(ui->typeText(login->userNameTextField(), phone));
      settleAll();
      login->pwdTextField()->setText("");
      ASSERT_TRUE(ui->typeText(login->pwdTextField(), phone.substr(phone.size() - 6)));
      login->view()->endEditing(true);
      advance(0.5);
      ASSERT_TRUE(ui->tap(login->loginBtn()));
      settleAll();
      advance(1);
    }
    ADD_FAILURE() << "the sign-in is asked again and again";
  }

  // --- Hand entry ---

  void type(Screen& screen, int n) {
    for (const auto& [key, field] : faceOf(screen).values) {
      const std::string number = typed(key, n);
      if (number.empty()) continue;  // worked out by the screen
      ASSERT_TRUE(ui->typeText(field, number + "\n"));
      advance(0.5);
      answerSignIns(false);
    }
    screen.view()->endEditing(true);
    advance(1);
    answerSignIns(false);
    ASSERT_EQ(title(screen), "提交");
  }

  // --- What is shown, stored and advised ---

  Shown shown(Screen& screen) {
    const Face face = faceOf(screen);
    Shown s{{}, face.time ? face.time->text() : std::string()};
    for (const auto& [key, field] : face.values) s.values[key] = field->text();
    if (dynamic_cast<KSBloodGlucoseCheckViewController*>(&screen)) s.values["sugarType"] = "random";
    if (dynamic_cast<KSECGCheckViewController*>(&screen))
      s.values["evgValue"] = kit::hexText(recording(recorded).samples);
    if (dynamic_cast<KSBloodOxygenCheckViewController*>(&screen)) {
      s.values["oxygenValue"] = kit::hexText(series);
      s.values["prValue"] = kit::hexText(seriesPulse);
      s.time = seriesTime;
    }
    return s;
  }
  // The service's records since the row began, as shown readings of the keys expected.
  std::vector<Shown> storedSince(int64_t lastId, const std::vector<Shown>& expected) {
    std::vector<Shown> out;
    for (const auto& row : storedRows("SELECT create_time, body FROM records WHERE id > ? ORDER BY id", {lastId})) {
      const kit::Value record = kit::Value::parse(row["body"].get<std::string>(), nullptr, false);
      Shown s{{}, row["create_time"].get<std::string>()};
      if (!expected.empty())
        for (const auto& [key, value] : expected.front().values) s.values[key] = text(record, key.c_str());
      out.push_back(std::move(s));
    }
    return out;
  }
  int64_t lastRecordId() {
    const auto rows = storedRows("SELECT COALESCE(MAX(id), 0) AS id FROM records");
    return rows.empty() ? 0 : kit::integerValue(rows[0]["id"]);
  }
  static bool adviceShows(Screen& screen) {
    // The card's screen has no advice tab: its tip says the recording is stored.
    if (auto* ecg = dynamic_cast<KSECGCheckViewController*>(&screen))
      return ecg->tipInfoLabel()->text() == ecg->tips()[KSECGCheckViewController::kTipSubmitted];
    return screen.isAdviceShown() && screen.segmentedControl()->selectedSegmentIndex() == 1;
  }

  // "提交" as a member presses it, looking at the reading first; answers the
  // sign-in it asks for. The reading shown is recorded as pressed when it
  // is to be stored.
  void submit(Screen& screen, bool storing) {
    advance(0.5);
    if (storing) pressed.push_back(shown(screen));
    ASSERT_TRUE(press(screen));
    advance(1);
    answerSignIns(storing);
    advance(1);
    if (storing && presentedLogin() == nullptr) {
      series.clear();
      seriesPulse.clear();
      // The oximeter's series after a store, also on the connection made
      // again after the sign-in, is timed by its first reading.
      streamsTimed = streamsStarted;
    }
  }
  // The instrument sends again, unasked, the value it holds: the monitor and
  // the meter the reading last stored, the oximeter the same value in its
  // series, the thermometer the same value at its next read. The card and
  // the scale give readings only as they record or measure.
  void sendHeldValue() {
    const auto& values = pressed.back().values;
    if (monitor) {
      ASSERT_TRUE(monitor->send({pressureResult((std::stoi(values.at("sbp")) - 120) / 6)}));
    }
    if (meter) {
      ASSERT_TRUE(meter->sendSJMEPGReading(static_cast<uint8_t>(std::lround(std::stod(values.at("sugar")) * 10))));
    }
    if (oximeter && oximeter->isStreaming()) streamOn(series.empty() ? 95 : series.back(), 70);
    settleAll();
  }

  std::shared_ptr<kit::SimulatedBLEBackend> radio;
  std::unique_ptr<simulators::BloodPressureMonitorSimulator> monitor;
  std::unique_ptr<simulators::GlucoseMeterSimulator> meter;
  std::unique_ptr<simulators::PulseOximeterSimulator> oximeter;
  std::unique_ptr<simulators::ECGRecorderSimulator> card;
  std::unique_ptr<simulators::ThermometerSimulator> thermometer;
  std::unique_ptr<simulators::BodyScaleSimulator> scale;
  int readied = 0, recorded = 0;
  int streamsStarted = 0, streamsTimed = 0;  // the oximeter's, and those whose series was timed
  std::string streamingSince;
  kit::Bytes series, seriesPulse;  // the oximeter's since its series began
  std::string seriesTime;
  SignIn flow = SignIn::signedIn;
  std::vector<Shown> pressed;  // the readings pressed to be stored, in order
};

TEST_P(KSStoredReadingsEndToEndTest, EveryScreenStoresWhatWasShownAndPressedOnceWithItsTime) {
  const auto rows = rowsFor(*KSCheckItemHomeViewController::initWithCheckType(0), GetParam());
  ASSERT_GE(rows.size(), 6u * 3 + 4u * 2) << "every measuring screen by instrument, and the four by hand";
  auto defaults = kit::UserDefaults::standardUserDefaults();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name());
    flow = row.signIn;
    pressed.clear();
    series.clear();
    seriesPulse.clear();
    const int64_t before = lastRecordId();
    const std::string phone = kMemberPhone;
    if (row.signIn == SignIn::signedIn && !KSUserModel::isCurrentUserValid()) {
      ASSERT_FALSE(signIn(phone, phone.substr(phone.size() - 6)));
    }
    if (row.signIn != SignIn::signedIn) KSUserModel::currentUser()->logout();

    // The entry the item's setting chooses; the instrument in range alone.
    auto probe = std::dynamic_pointer_cast<Screen>(
        KSCheckItemHomeViewController::initWithCheckType(row.type)->checkViewControllerForType(row.type));
    ASSERT_TRUE(probe);
    if (const auto item = probe->dataInputItemType())
      defaults->setObject(kit::Value::array({{{"Type_" + std::to_string(*item), row.entry == Entry::instrument}}}),
                          kUserDataInputConfigurationKey);
    const KSInstrumentFamily* family = probe->instrumentFamily();
    ASSERT_TRUE(row.entry == Entry::hand || family);
    if (row.entry == Entry::instrument) inRange(family->kind);

    auto screen = open<Screen>(row.type);
    ASSERT_TRUE(screen);
    if (presentedLogin()) {
      // Asked at once, as the screen connected under the guide.
      answerSignIns(false);
      dismissGuideAndPick(row.type);
    }
    if (auto* glucose = dynamic_cast<KSBloodGlucoseCheckViewController*>(screen.get()))
      glucose->measureTypeTextField()->didSelectedAtRow(0);
    auto take = [&](int n) {
      if (row.entry == Entry::hand) {
        advance(2);  // a reading of its own time
        type(*screen, n);
      } else {
        measure(family->kind, *screen, n);
      }
    };
    if (row.entry == Entry::instrument) {
      for (int second = 0; second < 15 && screen->progressView()->currentState() != Panel::kStateConnected; ++second) {
        advance(1);
        answerSignIns(false);
      }
      ASSERT_EQ(screen->progressView()->currentState(), Panel::kStateConnected);
    }
    take(1);

    // Signed out, 取消 at the sign-in "提交" asks for stores nothing. The
    // screen lets its instrument go under the sign-in, and connects it again
    // as it comes back: the instrument gives then what it has ready, the
    // second reading in its turn.
    bool secondTaken = false;
    if (row.signIn == SignIn::cancelEachThenSignIn && !KSUserModel::isCurrentUserValid()) {
      const int next = row.meanwhile == Meanwhile::secondReading ? 2 : 1;
      if (row.entry == Entry::instrument) ready(family->kind, next);
      const Shown beforeCancel = shown(*screen);
      submit(*screen, false);
      EXPECT_EQ(lastRecordId(), before);
      if (card && title(*screen) == "提交") {
        recorded = readied;
        card->setRecording({});
      }
      if (row.entry == Entry::instrument && title(*screen) != "提交") {
        series.clear();
        seriesPulse.clear();
        take(next);
      }
      secondTaken = next == 2 && shown(*screen) != beforeCancel;
    }
    switch (row.meanwhile) {
      case Meanwhile::nothing: break;
      case Meanwhile::secondReading:
        if (!secondTaken) take(2);
        break;
      case Meanwhile::reconnection:
        ready(family->kind, 2);
        reconnect(*screen);
        if (title(*screen) != "提交") measure(family->kind, *screen, 2);
        break;
    }

    // Pressed once, then once more: the second press stores only a reading
    // shown since the first was stored.
    for (int pressing = 1; pressing <= 2; ++pressing) {
      SCOPED_TRACE(pressing == 1 ? "提交 once" : "提交 again");
      if (pressing == 2) {
        if (title(*screen) != "提交") continue;  // not offered again
        const Shown again = shown(*screen);
        submit(*screen, std::find(pressed.begin(), pressed.end(), again) == pressed.end());
      } else {
        submit(*screen, true);
      }
      EXPECT_EQ(storedSince(before, pressed), pressed);
      // The stored record stays shown with its advice (the card's screen,
      // its tip), also where the screen connected its instrument again after
      // the sign-in "提交" asked for and the instrument sends its value again
      // on that connection; and while the oximeter streams on, repeating its
      // value and then another.
      for (int second = 0; second <= 3; ++second) {
        SCOPED_TRACE("after " + std::to_string(second) + " s");
        if (second == 1 && pressing == 1 && row.signIn != SignIn::signedIn) sendHeldValue();
        if (second > 1 && oximeter && oximeter->isStreaming()) streamOn(static_cast<uint8_t>(95 + second / 2), 70);
        if (second > 0) advance(1);
        if (!oximeter) {
          EXPECT_EQ(shown(*screen), pressed.back());
        }
        EXPECT_TRUE(adviceShows(*screen));
      }
    }
    if (row.entry == Entry::instrument && !oximeter) {
      EXPECT_NE(title(*screen), "提交") << "a stored reading is not offered again";
    }

    nav->popToRootViewControllerAnimated(false);
    advance(1);
    outOfRange();
    advance(1);
  }
}

std::string signInTestName(const testing::TestParamInfo<SignIn>& info) {
  static const char* const names[] = {"SignedIn", "SignedOutCancelEachThenSignIn", "SignedOutSignInWhenAsked"};
  return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(SignIns, KSStoredReadingsEndToEndTest, testing::ValuesIn(kSignIns), signInTestName);

}  // namespace
