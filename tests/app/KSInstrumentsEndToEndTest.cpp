// The program's own simulated instruments, all six in range at once as the
// program puts them, measured through the check-item container's screens
// and submitted to the local service, one test per instrument family; then
// every screen with the six heard in many orders.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <random>

#include "app/KSSimulatedDevices.h"
#include "check_items_end_to_end_test.h"
#include "core/KSDataHelper.h"
#include "instruments/KSInstrumentFamilies.h"
#include "instruments/KSStepCouner.h"
#include "kit/controllers/navigation_controller.h"
#include "kit/devices/bluetooth/simulated_backend.h"
#include "kit/foundation/user_defaults.h"
#include "measurement/KSBloodGlucoseCheckViewController.h"
#include "measurement/KSBloodOxygenCheckViewController.h"
#include "measurement/KSBloodPressureCheckViewController.h"
#include "measurement/KSCheckItemHomeViewController.h"
#include "measurement/KSECGCheckViewController.h"
#include "measurement/KSExerciseCheckViewController.h"
#include "measurement/KSTemperatureCheckViewController.h"
#include "measurement/KSWeightCheckViewController.h"
#include "ui/NumericalInputTextField.h"
#include "ui/alert_driver.h"
#include "ui/ui_driver.h"

namespace {

using Panel = KSBLEConnectionProgressView;

class KSInstrumentsEndToEndTest : public kstest::CheckItemsEndToEndTest {
 protected:
  void putInstrumentsInRange() override {
    writeReadings();
    devices = std::make_unique<KSSimulatedDevices>(dataRoot());
    ASSERT_FALSE(devices->readingsError()) << *devices->readingsError();
  }
  void takeInstrumentsAway() override { devices.reset(); }

  // Fixed readings, so the stored records can be checked.
  virtual void writeReadings() {
    std::ofstream(simulators::InstrumentsInRange::readingsFile(dataRoot())) << R"({
      "bloodPressure": {"systolic": 121, "diastolic": 79, "pulse": 68},
      "glucose": {"mmolPerLitre": 5.6},
      "oxygen": {"saturation": 97, "pulseRate": 71},
      "ecg": {"heartRate": 74},
      "temperature": {"celsius": 36.7},
      "body": {"weightKg": 64.8, "fatPercent": 21.5, "waterPercent": 54.9, "muscleKg": 44.8, "boneKg": 3.1,
               "visceralFat": 6, "calories": 1510},
      "walking": {"stepsPerMinute": 120}})";
  }

  // Measures with the instrument of the container's current screen as a
  // member would; the reading the screen shows.
  std::string measure(long type) {
    switch (type) {
      case 0: {
        auto s = current<KSBloodPressureCheckViewController>();
        advance(1);
        if (title(*s) != "开始" || !press(*s)) return "not started: " + title(*s);
        advance(1);
        return s->systolicPressureTextField()->text() + "/" + s->diastolicPressureTextField()->text() + " " +
               s->pulseTextField()->text() + " " + title(*s);
      }
      case 1: {
        auto s = current<KSECGCheckViewController>();
        advance(2);
        return s->heartRateLabel()->text() + " " + title(*s);
      }
      case 2: {
        auto s = current<KSTemperatureCheckViewController>();
        advance(1);
        return s->temperatureTextField()->text() + " " + title(*s);
      }
      case 6: {
        auto s = current<KSBloodGlucoseCheckViewController>();
        advance(2);
        return s->resultTextField()->text() + " " + title(*s);
      }
      case 7: {
        auto s = current<KSBloodOxygenCheckViewController>();
        advance(3);
        return s->oxygenTextField()->text() + " " + s->pulseTextField()->text() + " " + title(*s);
      }
      case 9: {
        auto s = current<KSWeightCheckViewController>();
        advance(1);
        if (title(*s) != "开始" || !press(*s)) return "not started: " + title(*s);
        advance(1);
        return s->weigthTextField()->text() + " " + title(*s);
      }
    }
    return "no instrument";
  }
  // What measure() shows for the fixed readings.
  static std::string expectedReading(long type) {
    switch (type) {
      case 0: return "121/79 68 提交";
      case 1: return "74 提交";
      case 2: return "36.7 提交";
      case 6: return "5.6 提交";
      case 7: return "97 71 提交";
      case 9: return "64.80 提交";
    }
    return "";
  }
  // Submits what the current screen shows; the record the service stored.
  std::pair<std::string, kit::Value> submit(bool showsAdvice = true) {
    auto s = std::dynamic_pointer_cast<KSCheckItemsBaseViewController>(home->currentCheckViewController());
    const size_t before = stored().size();
    EXPECT_TRUE(s && press(*s));
    advance(1);
    const auto records = stored();
    EXPECT_EQ(records.size(), before + 1);
    if (records.size() != before + 1) return {};
    if (showsAdvice) {
      EXPECT_EQ(s->segmentedControl()->selectedSegmentIndex(), 1) << "the advice shows";
    }
    return records.back();
  }

  std::unique_ptr<KSSimulatedDevices> devices;
};

TEST_F(KSInstrumentsEndToEndTest, BloodPressure) {
  open<KSBloodPressureCheckViewController>(0);
  ASSERT_EQ(measure(0), expectedReading(0));
  const auto [type, record] = submit();
  EXPECT_EQ(type, "xy");
  EXPECT_EQ(text(record, "sbp"), "121") << record;
  EXPECT_EQ(text(record, "dbp"), "79") << record;
  EXPECT_EQ(text(record, "pulse"), "68") << record;
}

TEST_F(KSInstrumentsEndToEndTest, Glucose) {
  auto screen = open<KSBloodGlucoseCheckViewController>(6);
  ASSERT_EQ(measure(6), expectedReading(6));
  // Named as the meter the reading came from, not the ECG card the
  // accessory also accepts and connected after it.
  EXPECT_EQ(screen->progressView()->connectSucceedTipLabel()->text(), "设备“finltop”已连接");
  screen->measureTypeTextField()->didSelectedAtRow(1);
  screen->textFieldDidEndEditing(*screen->measureTypeTextField());
  const auto [type, record] = submit();
  EXPECT_EQ(type, "xt");
  EXPECT_EQ(text(record, "sugar"), "5.6") << record;
}

// The oximeter goes on reading after 提交: the next readings of its series
// leave the stored record's advice in sight.
TEST_F(KSInstrumentsEndToEndTest, OxygenSaturation) {
  open<KSBloodOxygenCheckViewController>(7);
  ASSERT_EQ(measure(7), expectedReading(7));
  const auto [type, record] = submit(false);
  auto s = current<KSBloodOxygenCheckViewController>();
  EXPECT_TRUE(s->isAdviceShown());
  EXPECT_EQ(s->segmentedControl()->selectedSegmentIndex(), 1);
  EXPECT_EQ(type, "xo");
  EXPECT_FALSE(text(record, "oxygenValue").empty()) << record;
}

TEST_F(KSInstrumentsEndToEndTest, ECG) {
  open<KSECGCheckViewController>(1);
  ASSERT_EQ(measure(1), expectedReading(1));
  const auto [type, record] = submit(false);
  EXPECT_EQ(type, "xd");
  // The ten frames of 199 samples, kept as one series.
  EXPECT_EQ(text(record, "evgValue").size(), 10u * 199 * 2);
  EXPECT_EQ(text(record, "heartRate"), "74") << text(record, "heartRate");
}

TEST_F(KSInstrumentsEndToEndTest, Temperature) {
  open<KSTemperatureCheckViewController>(2);
  ASSERT_EQ(measure(2), expectedReading(2));
  const auto [type, record] = submit();
  EXPECT_EQ(type, "tw");
  EXPECT_EQ(text(record, "temperature"), "36.7") << record;
}

TEST_F(KSInstrumentsEndToEndTest, WeightAndBodyComposition) {
  open<KSWeightCheckViewController>(9);
  ASSERT_EQ(measure(9), expectedReading(9));
  const auto [type, record] = submit();
  EXPECT_EQ(type, "tcf");
  EXPECT_EQ(text(record, "weight"), "64.80") << record;
  EXPECT_EQ(text(record, "moisture"), "54.9") << record;
}

// The pedometer counts the program's walk (120 steps a minute here) and the
// walk is submitted; the member's weight is asked for, there being no body
// record yet.
TEST_F(KSInstrumentsEndToEndTest, Steps) {
  auto screen = open<KSExerciseCheckViewController>(10);
  // Asked at once (the weight could not be learnt) or at the first start.
  const bool askedAtOnce = kstest::openAlertCount() > 0;
  if (!askedAtOnce) {
    ASSERT_TRUE(press(*screen));
  }
  ASSERT_EQ(kstest::alertTitle(), KSExerciseCheckViewController::kWeightAlertTitle);
  ASSERT_TRUE(kstest::typeIntoAlert(0, "64.8"));
  kstest::visibleAlert()->updateFirstOtherButton();
  ASSERT_TRUE(kstest::tapAlertButton("确定"));
  advance(1);
  if (askedAtOnce) dismissGuideAndPick(10);
  ASSERT_EQ(screen->weight(), "64.8");
  ASSERT_TRUE(press(*screen));
  advance(60);
  const long steps = std::stol(screen->stepCountTextField()->text());
  EXPECT_GE(steps, 115);
  EXPECT_LE(steps, 120);
  EXPECT_EQ(title(*screen), "00:00:59");
  const auto [type, record] = submit(false);
  EXPECT_EQ(type, "jbq");
  EXPECT_EQ(text(record, "stepCount"), std::to_string(steps)) << record;
  EXPECT_NE(text(record, "calories"), "0") << record;
  EXPECT_EQ(KSStepCouner::sharedInstance()->currentType(), KSStepCouner::kStateStopped);
}

// The six instruments as the program puts them in range, heard by a scan in
// a chosen order.
using DiscoveryOrder = std::vector<std::string>;
const DiscoveryOrder kInRange = {
    "blood-pressure-monitor", "glucose-meter", "oximeter", "ecg-card", "thermometer", "scale"};
// The screens, by item type, in the container menu's order.
const long kInstrumentItems[] = {0, 1, 2, 6, 7, 9};

// Every rotation of the program's own order and of its reverse, and a fixed
// sample of other orders.
std::vector<DiscoveryOrder> discoveryOrders() {
  std::vector<DiscoveryOrder> orders;
  DiscoveryOrder reversed(kInRange.rbegin(), kInRange.rend());
  for (const auto& base : {kInRange, reversed})
    for (size_t shift = 0; shift < base.size(); ++shift) {
      DiscoveryOrder order(base.begin() + shift, base.end());
      order.insert(order.end(), base.begin(), base.begin() + shift);
      orders.push_back(order);
    }
  std::mt19937 random(34);
  for (int i = 0; i < 8; ++i) {
    DiscoveryOrder order = kInRange;
    std::shuffle(order.begin(), order.end(), random);
    orders.push_back(order);
  }
  return orders;
}

std::string orderName(const testing::TestParamInfo<DiscoveryOrder>& info) {
  std::string name;
  for (const auto& id : info.param) name += id.substr(0, 2);
  std::replace(name.begin(), name.end(), '-', '_');
  return std::to_string(info.index) + "_" + name;
}

class KSInstrumentsInAnyOrderTest : public KSInstrumentsEndToEndTest,
                                    public testing::WithParamInterface<DiscoveryOrder> {
 protected:
  void SetUp() override {
    KSInstrumentsEndToEndTest::SetUp();
    auto radio = std::dynamic_pointer_cast<kit::SimulatedBLEBackend>(kit::BLEBackend::defaultBackend());
    ASSERT_TRUE(radio);
    radio->setDiscoveryOrder(GetParam());
  }
  // Back to the health-check home, as the member leaves the container.
  void leave() {
    nav->popToRootViewControllerAnimated(false);
    advance(1);
  }
};

// Each screen, opened from the home on its own item, finds its instrument
// among the six and shows its reading.
TEST_P(KSInstrumentsInAnyOrderTest, EachScreenOpenedOnItsItemMeasures) {
  for (long type : kInstrumentItems) {
    SCOPED_TRACE(type);
    open<KSCheckItemsBaseViewController>(type);
    EXPECT_EQ(measure(type), expectedReading(type));
    leave();
  }
}

// One visit of the container, each screen picked in the menu in turn: the
// screen before lets its instrument go and the next finds its own.
TEST_P(KSInstrumentsInAnyOrderTest, EachScreenPickedInOneVisitMeasures) {
  open<KSCheckItemsBaseViewController>(kInstrumentItems[0]);
  for (long type : kInstrumentItems) {
    SCOPED_TRACE(type);
    if (type != kInstrumentItems[0]) switchTo<KSCheckItemsBaseViewController>(type);
    EXPECT_EQ(measure(type), expectedReading(type));
  }
  leave();
}

// The check item of a family; a family added to the table without one does
// not build.
long itemOf(KSInstrumentFamilyKind kind) {
  switch (kind) {
    case KSInstrumentFamilyKind::bloodPressure: return 0;
    case KSInstrumentFamilyKind::ecg: return 1;
    case KSInstrumentFamilyKind::temperature: return 2;
    case KSInstrumentFamilyKind::bloodGlucose: return 6;
    case KSInstrumentFamilyKind::bloodOxygen: return 7;
    case KSInstrumentFamilyKind::bodyScale: return 9;
  }
  return -1;
}

// Walked from the family table: each family's screen takes its family from
// the table, and its simulator's frames decode to the reading shown.
TEST_F(KSInstrumentsEndToEndTest, EveryFamilyOfTheTableMeasuresWithItsSimulator) {
  const auto& families = KSInstrumentFamilies::all();
  ASSERT_FALSE(families.empty());
  open<KSCheckItemsBaseViewController>(itemOf(families.front().kind));
  for (const auto& family : families) {
    const long type = itemOf(family.kind);
    SCOPED_TRACE(type);
    if (&family != &families.front()) switchTo<KSCheckItemsBaseViewController>(type);
    EXPECT_EQ(current<KSCheckItemsBaseViewController>()->instrumentFamily(), &family);
    EXPECT_EQ(measure(type), expectedReading(type));
  }
}

// Stored means stored: once a family's reading is stored, neither its
// instrument's disconnection nor the screen offers it again.
TEST_F(KSInstrumentsEndToEndTest, NoFamilysStoredReadingIsOfferedAgainAfterItsInstrumentDisconnects) {
  auto radio = std::dynamic_pointer_cast<kit::SimulatedBLEBackend>(kit::BLEBackend::defaultBackend());
  ASSERT_TRUE(radio);
  open<KSCheckItemsBaseViewController>(kInstrumentItems[0]);
  for (long type : kInstrumentItems) {
    SCOPED_TRACE(type);
    if (type != kInstrumentItems[0]) switchTo<KSCheckItemsBaseViewController>(type);
    ASSERT_EQ(measure(type), expectedReading(type));
    auto screen = current<KSCheckItemsBaseViewController>();
    if (auto glucose = std::dynamic_pointer_cast<KSBloodGlucoseCheckViewController>(screen)) {
      glucose->measureTypeTextField()->didSelectedAtRow(0);
      glucose->textFieldDidEndEditing(*glucose->measureTypeTextField());
    }
    // The instrument whose reading is stored: the glucose search may
    // connect the ECG card beside the meter meanwhile. (The ECG screen keeps
    // its recording, not a reading.)
    const auto reading = screen->pressedReading();
    const auto instrument = screen->connectedInstrument();
    ASSERT_TRUE(reading || instrument);
    const auto peripheral = radio->peripheral(reading ? reading->instrument : instrument->peripheral->identifier());
    ASSERT_TRUE(peripheral);
    // Stored, and the instrument gone before it sends anything more: out of
    // range, so the search that goes on cannot connect it again and have
    // it measure anew.
    const size_t before = stored().size();
    ASSERT_TRUE(press(*screen));
    ASSERT_EQ(stored().size(), before + 1);
    peripheral->setAdvertising(false);
    peripheral->setConnectAnswer(kit::SimulatedPeripheral::ConnectAnswer::ignore);
    peripheral->dropConnection();
    advance(1);
    EXPECT_NE(title(*screen), "提交");
    press(*screen);
    advance(1);
    EXPECT_EQ(stored().size(), before + 1);
  }
}

// Numbers typed by hand as a keyboard sends them (a comma for the decimal
// mark, full-width digits, zeros in front), read back from the service's
// database: each is stored in its plain form.
TEST_F(KSInstrumentsEndToEndTest, ANumberTypedByHandIsStoredInItsPlainForm) {
  using Fields = std::vector<std::shared_ptr<NumericalInputTextField>>;
  struct Row {
    long type;
    // The fields a number is typed into (a period picked where one is asked for).
    std::function<Fields(KSCheckItemsBaseViewController&)> fields;
    std::vector<std::vector<std::string>> keys;  // for each field, one insertion a key
    std::vector<std::pair<const char*, const char*>> stored;
  };
  const Row rows[] = {
      {2,
       [](auto& s) { return Fields{dynamic_cast<KSTemperatureCheckViewController&>(s).temperatureTextField()}; },
       {{"３", "６", ",", "５"}},
       {{"temperature", "36.5"}}},
      {6,
       [](auto& s) {
         auto& glucose = dynamic_cast<KSBloodGlucoseCheckViewController&>(s);
         glucose.measureTypeTextField()->didSelectedAtRow(0);
         glucose.textFieldDidEndEditing(*glucose.measureTypeTextField());
         return Fields{glucose.resultTextField()};
       },
       {{"0", "５", "，", "6"}},
       {{"sugar", "5.6"}}},
      {0,
       [](auto& s) {
         auto& pressure = dynamic_cast<KSBloodPressureCheckViewController&>(s);
         return Fields{pressure.systolicPressureTextField(), pressure.diastolicPressureTextField(),
                       pressure.pulseTextField()};
       },
       {{"１", "２", "０"}, {"0", "8", "0"}, {"7", "０", "."}},
       {{"sbp", "120"}, {"dbp", "80"}, {"pulse", "70"}}},
      {9,
       [](auto& s) { return Fields{dynamic_cast<KSWeightCheckViewController&>(s).weigthTextField()}; },
       {{"0", "6", "5", "．", "5"}},
       {{"weight", "65.5"}}},
  };
  auto defaults = kit::UserDefaults::standardUserDefaults();
  defaults->setObject(
      kit::Value::array({{{"Type_0", false}}, {{"Type_2", false}}, {{"Type_6", false}}, {{"Type_9", false}}}),
      kUserDataInputConfigurationKey);  // hand entry
  open<KSCheckItemsBaseViewController>(rows[0].type);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.type);
    if (row.type != rows[0].type) switchTo<KSCheckItemsBaseViewController>(row.type);
    auto screen = current<KSCheckItemsBaseViewController>();
    ASSERT_TRUE(screen);
    const Fields fields = row.fields(*screen);
    for (size_t i = 0; i < fields.size(); ++i)
      for (const auto& key : row.keys[i]) ASSERT_TRUE(ui->typeText(fields[i], key));
    screen->view()->endEditing(true);
    advance(1);
    const auto [type, record] = submit();
    for (const auto& [key, plain] : row.stored) EXPECT_EQ(text(record, key), plain) << record;
  }
}

INSTANTIATE_TEST_SUITE_P(DiscoveryOrders, KSInstrumentsInAnyOrderTest, testing::ValuesIn(discoveryOrders()), orderName);

}  // namespace
