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
#include <functional>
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
#include "kit/views/image_view.h"
#include "kit/views/window.h"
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
      case Kind::bloodOxygen: oximeter = std::make_unique<simulators::PulseOximeterSimulator>(radio); break;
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
    series.push_back(oxygen);
    seriesPulse.push_back(static_cast<uint8_t>(pulse));
  }

  // The link drops and the instrument connects again (searched again where the search failed).
  void reconnect(Screen& screen) {
    peripheral()->dropConnection();
    advance(1);
    series.clear();
    seriesPulse.clear();
    awaitConnection(screen);
    answerSignIns(false);
    if (card) {
      // The card records what it was readied with, once.
      advance(1);
      recorded = readied;
      card->setRecording({});
    }
  }

  // Waits until the screen's instrument is connected (searched again where the search failed).
  void awaitConnection(Screen& screen) {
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
    // The series with the time shown, its latest reading's.
    if (dynamic_cast<KSBloodOxygenCheckViewController*>(&screen)) {
      s.values["oxygenValue"] = kit::hexText(series);
      s.values["prValue"] = kit::hexText(seriesPulse);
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
  kit::Bytes series, seriesPulse;  // the oximeter's since its series began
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

// --- The held value and the new measurement -------------------------------------------

class KSHeldReadingEndToEndTest : public KSStoredReadingsEndToEndTest {
 protected:
  // The item's screen in the container, by instrument, its instrument connected.
  std::shared_ptr<Screen> openByInstrument(long type) {
    kit::UserDefaults::standardUserDefaults()->setObject(kit::Value::array({{{"Type_" + std::to_string(type), true}}}),
                                                         kUserDataInputConfigurationKey);
    auto screen = open<Screen>(type);
    if (presentedLogin()) {
      // Asked as the screen connected: the guide still over the window, and
      // the item menu still rolled down, go after it.
      answerSignIns(false);
      const auto top = ui->window().subviews();
      if (!top.empty() && std::dynamic_pointer_cast<kit::ImageView>(top.back())) {
        EXPECT_TRUE(ui->tap(top.back()));
        advance(1);
      }
      if (home->dropMenuVC()->isCurrentOpenState()) pick(type);
    }
    if (auto* glucose = dynamic_cast<KSBloodGlucoseCheckViewController*>(screen.get()))
      glucose->measureTypeTextField()->didSelectedAtRow(0);
    awaitConnection(*screen);
    return screen;
  }
  void leave() {
    nav->popToRootViewControllerAnimated(false);
    advance(1);
    for (const std::string& id : radio->identifiers()) radio->removePeripheral(id);
    outOfRange();
    advance(1);
  }
  bool pressureSent(uint8_t systolic, uint8_t diastolic, uint8_t pulse) {
    return monitor->send(
        {simulators::BloodPressureMonitorSimulator::sppleResult(systolic, diastolic, pulse, 2026, 1, 2, 3, 4)});
  }
};

// Signed out, "提交" asks for the sign-in and lets the instrument go under
// it; signed in there, the reading is stored and the instrument connects
// again. Its first reading, the value it holds sent again, is heard and not
// offered; every later one, equal or not, is a new measurement, and so is
// the first after 开始. A reading differing in any value is new. Another
// instrument of the family, connected in its place, continues nothing.
// Each new reading is stored once, with the time shown for it, read back
// from the service's records.
TEST_F(KSHeldReadingEndToEndTest, TheHeldValueIsHeardOnceAfterTheSignInAndEveryLaterReadingIsNew) {
  using Monitor = simulators::BloodPressureMonitorSimulator;
  struct Step {
    std::function<void(Screen&)> act;
    bool offered;
  };
  struct HeldRow {
    const char* name;
    Kind kind;
    long type;
    bool another;  // another instrument of the family in place of the first after the sign-in
    std::vector<Step> steps;
  };
  auto glucose = [this](int tenths) {
    return [this, tenths](Screen&) { ASSERT_TRUE(meter->sendSJMEPGReading(static_cast<uint8_t>(tenths))); };
  };
  auto pressure = [this](uint8_t systolic, uint8_t diastolic, uint8_t pulse) {
    return [=, this](Screen&) { ASSERT_TRUE(pressureSent(systolic, diastolic, pulse)); };
  };
  auto startedPressure = [this](uint8_t systolic, uint8_t diastolic, uint8_t pulse) {
    return [=, this](Screen& screen) {
      monitor->setMeasurement({Monitor::sppleResult(systolic, diastolic, pulse, 2026, 1, 2, 3, 4)});
      start(screen);
    };
  };
  auto nothing = [](Screen&) {};  // what the instrument sends as it connects
  auto started = [this](Screen& screen) { start(screen); };
  // Reading 1: the meter's 5.6, the monitor's 126/80/69, the thermometer's 36.6.
  const HeldRow rows[] = {
      {"glucose, the same value twice", Kind::bloodGlucose, 6, false, {{glucose(56), false}, {glucose(56), true}}},
      {"glucose, another meter", Kind::bloodGlucose, 6, true, {{glucose(56), true}}},
      {"blood pressure, all three values again after 开始",
       Kind::bloodPressure,
       0,
       false,
       {{pressure(126, 80, 69), false}, {startedPressure(126, 80, 69), true}}},
      {"blood pressure, all three values sent again twice",
       Kind::bloodPressure,
       0,
       false,
       {{pressure(126, 80, 69), false}, {pressure(126, 80, 69), true}}},
      {"blood pressure, only the diastolic differs", Kind::bloodPressure, 0, false, {{pressure(126, 81, 69), true}}},
      {"blood pressure, only the pulse differs", Kind::bloodPressure, 0, false, {{pressure(126, 80, 70), true}}},
      {"blood pressure, another monitor", Kind::bloodPressure, 0, true, {{pressure(126, 80, 69), true}}},
      {"thermometer, the same value after 开始", Kind::temperature, 2, false, {{nothing, false}, {started, true}}},
      {"thermometer, another thermometer", Kind::temperature, 2, true, {{nothing, true}}},
  };
  // A row that fails ends there, and the next one starts afresh.
  auto walk = [&](const HeldRow& row) {
    flow = SignIn::signInWhenAsked;
    pressed.clear();
    const int64_t before = lastRecordId();
    KSUserModel::currentUser()->logout();
    inRange(row.kind);
    auto screen = openByInstrument(row.type);
    ASSERT_TRUE(screen);
    measure(row.kind, *screen, 1);

    // 提交 asks for the sign-in; meanwhile the first instrument may go out
    // of range and another of its family come.
    advance(0.5);
    pressed.push_back(shown(*screen));
    ASSERT_TRUE(press(*screen));
    advance(1);
    ASSERT_TRUE(presentedLogin());
    if (row.another) {
      radio->removePeripheral(peripheral()->identifier());
      outOfRange();
      switch (row.kind) {
        case Kind::bloodGlucose:
          meter = std::make_unique<simulators::GlucoseMeterSimulator>(
              radio, simulators::GlucoseMeterSimulator::Family::sjmEpg, "meter-2");
          break;
        case Kind::bloodPressure:
          monitor = std::make_unique<Monitor>(*radio, Monitor::Family::spple, "monitor-2");
          break;
        default:
          thermometer = std::make_unique<simulators::ThermometerSimulator>(
              radio, simulators::ThermometerSimulator::Family::iBT11Uart, "", "thermometer-2");
          break;
      }
      ready(row.kind, 1);
    }
    answerSignIns(true);
    awaitConnection(*screen);
    advance(1);
    ASSERT_EQ(storedSince(before, pressed), pressed);

    for (size_t i = 0; i < row.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i + 1));
      const Step& step = row.steps[i];
      step.act(*screen);
      advance(1);
      if (!step.offered) {
        EXPECT_NE(title(*screen), "提交");
        EXPECT_EQ(shown(*screen), pressed.back());
        EXPECT_TRUE(adviceShows(*screen));
        EXPECT_EQ(storedSince(before, pressed), pressed);
        continue;
      }
      ASSERT_EQ(title(*screen), "提交");
      // Read again (the thermometer is polled), it stays the same reading with its time.
      const Shown offered = shown(*screen);
      advance(2);
      EXPECT_EQ(shown(*screen), offered);
      submit(*screen, true);
      EXPECT_EQ(storedSince(before, pressed), pressed);
      advance(3);
      EXPECT_NE(title(*screen), "提交");
      EXPECT_TRUE(adviceShows(*screen));
      EXPECT_EQ(storedSince(before, pressed), pressed);
    }
  };
  for (const HeldRow& row : rows) {
    SCOPED_TRACE(row.name);
    walk(row);
    leave();
  }
}

// A double click on 开始: the monitor is told to start once, and the one
// measurement it takes is stored once.
TEST_F(KSHeldReadingEndToEndTest, ADoubleClickOnStartStartsTheMonitorOnce) {
  flow = SignIn::signedIn;
  const int64_t before = lastRecordId();
  inRange(Kind::bloodPressure);
  auto screen = openByInstrument(0);
  ASSERT_TRUE(screen);
  ASSERT_EQ(title(*screen), "开始");
  ASSERT_TRUE(ui->tap(screen->startButton()->innerButton()));
  ASSERT_TRUE(ui->tap(screen->startButton()->innerButton()));
  settleAll();
  advance(1);
  EXPECT_EQ(monitor->startCommands().size(), 1u);
  ASSERT_EQ(title(*screen), "提交");
  submit(*screen, true);
  EXPECT_EQ(storedSince(before, pressed), pressed);
  ASSERT_EQ(pressed.size(), 1u);
  // The next measurement is started again, once.
  ready(Kind::bloodPressure, 2);
  start(*screen);
  advance(1);
  EXPECT_EQ(monitor->startCommands().size(), 2u);
  leave();
}

// The card records while nobody is signed in (取消 at the sign-in it asks
// for): its trace is drawn as signed in, and 提交 then 登录 stores the
// recording shown.
TEST_F(KSHeldReadingEndToEndTest, AnECGRecordedSignedOutDrawsItsTrace) {
  flow = SignIn::cancelEachThenSignIn;
  const int64_t before = lastRecordId();
  KSUserModel::currentUser()->logout();
  inRange(Kind::ecg);
  auto screen = openByInstrument(1);
  ASSERT_TRUE(screen);
  auto* ecg = dynamic_cast<KSECGCheckViewController*>(screen.get());
  ASSERT_TRUE(ecg);
  for (int second = 0; second < 10 && title(*screen) != "提交"; ++second) {
    advance(1);
    answerSignIns(false);
  }
  ASSERT_EQ(title(*screen), "提交");
  ASSERT_FALSE(KSUserModel::isCurrentUserValid());
  recorded = readied;
  advance(5);  // the trace plays the recording out
  auto green = [&] {
    auto image = kit::snapshotView(*ecg->translationMoniterView(), 1);
    int count = 0;
    for (int y = 0; y < image->pixelHeight(); ++y)
      for (int x = 0; x < image->pixelWidth(); ++x) {
        const auto c = image->pixelAt(x, y);
        if (c.green() > 0.6 && c.red() < 0.6) ++count;
      }
    return count;
  };
  EXPECT_GT(green(), 100) << "the trace drawn over the grid";
  submit(*screen, true);
  EXPECT_EQ(storedSince(before, pressed), pressed);
  EXPECT_GT(green(), 100) << "the trace stays with the stored recording";
  leave();
}

// By hand, the glucose reading stored and then only its time changed is
// another reading: its advice goes, and it is stored with its time.
TEST_F(KSHeldReadingEndToEndTest, AStoredGlucoseReadingWhoseTimeAloneChangesIsANewReading) {
  flow = SignIn::signedIn;
  const int64_t before = lastRecordId();
  kit::UserDefaults::standardUserDefaults()->setObject(kit::Value::array({{{"Type_6", false}}}),
                                                       kUserDataInputConfigurationKey);
  auto screen = open<KSBloodGlucoseCheckViewController>(6);
  ASSERT_TRUE(screen);
  screen->measureTypeTextField()->didSelectedAtRow(0);
  type(*screen, 1);
  submit(*screen, true);
  ASSERT_EQ(storedSince(before, pressed), pressed);
  ASSERT_TRUE(adviceShows(*screen));

  advance(180);
  const auto& time = screen->dateTextField();
  const std::string storedTime = time->text();
  ASSERT_TRUE(ui->tap(time));
  const auto& picker = time->inputPickerView();
  picker->setDate(kit::Date::now().addingTimeInterval(-60));
  picker->sendActionsForControlEvents(kit::ControlEventValueChanged);
  screen->view()->endEditing(true);
  advance(1);
  ASSERT_NE(time->text(), storedTime);
  EXPECT_FALSE(adviceShows(*screen));
  submit(*screen, true);
  ASSERT_EQ(pressed.size(), 2u);
  EXPECT_EQ(pressed[1].values, pressed[0].values);
  EXPECT_EQ(storedSince(before, pressed), pressed);
  EXPECT_TRUE(adviceShows(*screen));
}

}  // namespace
