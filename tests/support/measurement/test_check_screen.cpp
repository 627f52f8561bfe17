/*
 * Plays one of several check screens, chosen by the class name given at construction. That name
 * decides the accessory, the item type and whether other instruments are accepted, while the hooks
 * the base calls are written to an event log. The log and the discovery counter share one mutex,
 * so tests may read them while callbacks still arrive.
 */
#include "test_check_screen.h"

#include "instruments/KSBloodGlucoseCheckAccessory.h"
#include "instruments/KSBloodOxygenCheckAccessory.h"
#include "instruments/KSBloodPressureCheckAccessory.h"
#include "instruments/KSBodyStatusCheckAccessory.h"
#include "instruments/KSECGCheckAccessory.h"
#include "instruments/KSTemperatureCheckAccessory.h"

namespace kstest {

namespace cls = KSCheckScreenClass;

TestCheckScreen::TestCheckScreen(std::string screenClassName) : screenClassName_(std::move(screenClassName)) {}

const std::vector<std::string>& TestCheckScreen::screenClassNames() {
  // The last two names have no branch in coreCheckDevice(), so they run without an accessory.
  static const std::vector<std::string> names = {
      cls::kBloodPressure, cls::kTemperature, cls::kWeight,   cls::kBloodGlucose,
      cls::kECG,           cls::kBloodOxygen, cls::kExercise, "KSMultiFunCheckViewController"};
  return names;
}

std::shared_ptr<KSBluetoothCheckAccessory> TestCheckScreen::coreCheckDevice() {
  // The accessory is made on the first call and kept, so later calls work on the same object. A
  // name without a branch leaves it null.
  if (device_) return device_;
  const std::string& n = screenClassName_;
  if (n == cls::kBloodPressure) device_ = std::make_shared<KSBloodPressureCheckAccessory>();
  else if (n == cls::kTemperature) device_ = std::make_shared<KSTemperatureCheckAccessory>();
  else if (n == cls::kWeight) device_ = std::make_shared<KSBodyStatusCheckAccessory>();
  else if (n == cls::kBloodGlucose) device_ = std::make_shared<KSBloodGlucoseCheckAccessory>();
  else if (n == cls::kECG) device_ = std::make_shared<KSECGCheckAccessory>();
  else if (n == cls::kBloodOxygen) device_ = std::make_shared<KSBloodOxygenCheckAccessory>();
  return device_;
}

std::optional<long> TestCheckScreen::dataInputItemType() const {
  const std::string& n = screenClassName_;
  if (n == cls::kBloodPressure) return 0;
  if (n == cls::kTemperature) return 2;
  if (n == cls::kWeight) return 9;
  if (n == cls::kBloodGlucose) return 6;
  // The ECG, blood oxygen and exercise screens, and unknown names, have no item type.
  return std::nullopt;
}

bool TestCheckScreen::acceptsAnyInstrument() const { return screenClassName_ == cls::kExercise; }

kit::ViewPtr TestCheckScreen::valueIndicatorView() {
  // Built once, so the base gets the same view however often it asks.
  if (!chart_) {
    chart_ = std::make_shared<kit::View>(kit::Rect(10, 0, 300, 150));
    chart_->setBackgroundColor(kit::Color::white(0.85));
  }
  return chart_;
}

void TestCheckScreen::startConnectToBlueToothDeviceWithDiscoveringResult(DiscoveringResultBlock block) {
  // Noted before the accessory is looked at, so an attempt counts even on a screen that has none.
  note("discover");
  {
    // The lock has a scope of its own: note() takes the same non-recursive mutex, and a block that
    // runs during the discovery call below may end up there.
    std::lock_guard lock(mutex_);
    ++discoveries_;
  }
  auto device = coreCheckDevice();
  // Each accessory type has its own discovery method, so the type is found by casting. With no
  // accessory the block, if given, is called at once with an empty result, so the caller is not
  // left waiting.
  if (auto bp = std::dynamic_pointer_cast<KSBloodPressureCheckAccessory>(device))
    bp->startDiscoveringBloodPressureServices(std::nullopt, nullptr, block);
  else if (auto t = std::dynamic_pointer_cast<KSTemperatureCheckAccessory>(device))
    t->startDiscoveringTemperatureServices(std::nullopt, block);
  else if (auto w = std::dynamic_pointer_cast<KSBodyStatusCheckAccessory>(device))
    w->startDiscoveringWeightServices(std::nullopt, nullptr, block);
  else if (auto g = std::dynamic_pointer_cast<KSBloodGlucoseCheckAccessory>(device))
    g->startDiscoveringBloodGlucoseServices(std::nullopt, nullptr, block);
  else if (auto e = std::dynamic_pointer_cast<KSECGCheckAccessory>(device))
    e->startDiscoveringECGServices(std::nullopt, block);
  else if (auto o = std::dynamic_pointer_cast<KSBloodOxygenCheckAccessory>(device))
    o->startDiscoveringBloodOxygenServices(std::nullopt, nullptr, block);
  else if (block) block(std::nullopt);
}

void TestCheckScreen::viewDidLoad() {
  KSCheckItemsBaseViewController::viewDidLoad();
  // This call may be the one that creates the accessory. Screens without one get no connection
  // block and so never note "connected" or "disconnected".
  if (coreCheckDevice()) {
    setDidBlueToothConnectionStateChanged(
        [this](bool connected, const kit::OptError&) { note(connected ? "connected" : "disconnected"); });
  }
  setDidChangedInputModeStyle([this](bool asBlueTooth) { note(asBlueTooth ? "instrument" : "manual"); });
}

// A press is recorded and nothing more; no discovery starts from here.
void TestCheckScreen::startButtonDidTouchUpInsideAction(kit::Control&) { note("press"); }

void TestCheckScreen::note(std::string event) {
  std::lock_guard lock(mutex_);
  events_.push_back(std::move(event));
}

std::vector<std::string> TestCheckScreen::events() const {
  // Returns a copy made under the lock, so the caller's list stays fixed while new events come in.
  std::lock_guard lock(mutex_);
  return events_;
}

void TestCheckScreen::clearEvents() {
  std::lock_guard lock(mutex_);
  // The discovery counter is left alone and keeps counting over the whole life of the screen.
  events_.clear();
}

int TestCheckScreen::discoveryCount() const {
  std::lock_guard lock(mutex_);
  return discoveries_;
}

}  // namespace kstest
