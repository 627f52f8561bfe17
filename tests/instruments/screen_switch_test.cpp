#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "instruments/KSBLECentralManager.h"
#include "instruments/KSBloodGlucoseCheckAccessory.h"
#include "instruments/KSBloodOxygenCheckAccessory.h"
#include "instruments/KSECGCheckAccessory.h"
#include "instruments/KSTemperatureCheckAccessory.h"
#include "instruments/bluetooth_test.h"
#include "kit/foundation/shared.h"
#include "kit/runtime/run_loop.h"
#include "scripted_central.h"

// One screen's attempt at its instrument ends in every way it can (answered,
// dropped, removed while pending, answered after that, timed out, the scan
// run out), and the member goes on to a screen of the same family or of
// another one at every point of it. The central's answers to what the first
// screen let go (the ends of cancelled connections, notifications switched
// off, service discoveries) come at once, after the switch, at the end in
// either order, or never. Whatever the order, the screen now shown scans,
// asks an instrument of its family heard next, and has it connected.
namespace {

using Accessory = std::shared_ptr<KSBluetoothCheckAccessory>;

struct SwitchFamily {
  const char* name;
  const char* advertised;
  kit::BLEUUID service, characteristic;
  std::function<Accessory()> make;
  std::function<void(KSBluetoothCheckAccessory&)> search;
};

const SwitchFamily kGlucose{"Glucose",
                            "SJM.EPG",
                            kit::BLEUUID(0xFFE0),
                            kit::BLEUUID(0xFF61),
                            [] { return std::make_shared<KSBloodGlucoseCheckAccessory>(); },
                            [](KSBluetoothCheckAccessory& a) {
                              static_cast<KSBloodGlucoseCheckAccessory&>(a).startDiscoveringBloodGlucoseServices(
                                  std::nullopt, nullptr, nullptr);
                            }};
const SwitchFamily kOximeter{"Oximeter",
                             "POD",
                             kit::BLEUUID(0xFFB0),
                             kit::BLEUUID(0xFFB1),
                             [] { return std::make_shared<KSBloodOxygenCheckAccessory>(); },
                             [](KSBluetoothCheckAccessory& a) {
                               static_cast<KSBloodOxygenCheckAccessory&>(a).startDiscoveringBloodOxygenServices(
                                   std::nullopt, nullptr, nullptr);
                             }};
const SwitchFamily kECG{"ECG",
                        "SJM.EPG",
                        kit::BLEUUID(0xFFE0),
                        kit::BLEUUID(0xFF61),
                        [] { return std::make_shared<KSECGCheckAccessory>(); },
                        [](KSBluetoothCheckAccessory& a) {
                          static_cast<KSECGCheckAccessory&>(a).startDiscoveringECGServices(std::nullopt, nullptr);
                        }};
const SwitchFamily kThermometer{"Thermometer",
                                "iBT-11 UART",
                                kit::BLEUUID(0xFFF0),
                                kit::BLEUUID(0xFFF6),
                                [] { return std::make_shared<KSTemperatureCheckAccessory>(); },
                                [](KSBluetoothCheckAccessory& a) {
                                  static_cast<KSTemperatureCheckAccessory&>(a).startDiscoveringTemperatureServices(
                                      std::nullopt, nullptr);
                                }};

// What happens to meter A, asked to connect with B heard too.
enum class AttemptEvent { answer, drop, remove, fail, scanRunsOut };
struct SwitchAttempt {
  const char* name;
  std::vector<AttemptEvent> events;
};
const SwitchAttempt kSwitchAttempts[] = {
    {"Answered", {AttemptEvent::answer}},
    {"AnsweredAndDropped", {AttemptEvent::answer, AttemptEvent::drop}},
    {"RemovedWhilePending", {AttemptEvent::remove}},
    {"RemovedThenAnsweredLate", {AttemptEvent::remove, AttemptEvent::answer}},
    {"RemovedThenAnsweredLateAndDropped", {AttemptEvent::remove, AttemptEvent::answer, AttemptEvent::drop}},
    {"TimedOut", {AttemptEvent::fail}},
    {"TimedOutThenAnsweredLate", {AttemptEvent::fail, AttemptEvent::answer}},
    {"ScanRanOut", {AttemptEvent::scanRunsOut}},
    {"ScanRanOutThenAnsweredLate", {AttemptEvent::scanRunsOut, AttemptEvent::answer}},
};

// The central's answers to what is let go: at once, after the switch, at
// the end first to last or last to first, or never.
enum class HeldAnswers { atOnce, afterSwitch, atEnd, atEndBackwards, never };
const char* const kAnswerNames[] = {"AtOnce", "AfterSwitch", "AtEnd", "AtEndBackwards", "Never"};

struct SwitchCase {
  const SwitchFamily* from;
  const SwitchFamily* to;  // none: the same screen searches again
  const SwitchAttempt* attempt;
  size_t switchAt;      // events of the attempt before the switch
  bool newScreenFirst;  // the new screen takes the central before the old one lets go
  // 0: the events before the switch reached the accessory before it; 1 to
  // 3: the last of them (up to the last scan run out) wait on the central's
  // queue until that many steps of the switch have run.
  int deliveredAfter;
  HeldAnswers answers;
  std::string name;
};

// The first of the events before the switch that may wait on the queue: a
// scan running out is the main thread's, and lets the queue run.
size_t firstQueued(const SwitchAttempt& attempt, size_t switchAt) {
  size_t first = switchAt;
  while (first > 0 && attempt.events[first - 1] != AttemptEvent::scanRunsOut) --first;
  return first;
}

// Every variation of one switch and one attempt.
struct SwitchCases {
  std::string name;
  std::vector<SwitchCase> variations;
};

std::vector<SwitchCases> allSwitchCases() {
  std::vector<SwitchCases> all;
  const std::pair<const SwitchFamily*, const SwitchFamily*> switches[] = {
      {&kGlucose, nullptr}, {&kGlucose, &kGlucose}, {&kGlucose, &kOximeter},
      {&kECG, nullptr},     {&kECG, &kThermometer}, {&kECG, &kECG}};
  for (const auto& [from, to] : switches)
    for (const auto& attempt : kSwitchAttempts) {
      SwitchCases cases{std::string(from->name) + (to ? std::string("To") + to->name : "Again") + "_" + attempt.name,
                        {}};
      for (size_t at = 0; at <= attempt.events.size(); ++at)
        for (bool newFirst : {false, true})
          for (int delivered = 0; delivered <= 3; ++delivered) {
            if (delivered > 0 && firstQueued(attempt, at) == at) continue;  // nothing to be queued
            if (!to && newFirst) continue;                                  // no new screen
            for (int answers = 0; answers < 5; ++answers) {
              std::string name = "SwitchAfter" + std::to_string(at) +
                                 (newFirst ? "_NewScreenFirst" : "_OldScreenFirst") + "_DeliveredAfterStep" +
                                 std::to_string(delivered) + "_Answers" + kAnswerNames[answers];
              cases.variations.push_back(
                  {from, to, &attempt, at, newFirst, delivered, static_cast<HeldAnswers>(answers), name});
            }
          }
      all.push_back(std::move(cases));
    }
  return all;
}

class ScreenSwitchTest : public kstest::BluetoothTest, public testing::WithParamInterface<SwitchCases> {
 protected:
  void TearDown() override {
    if (gate) gate->open();
    BluetoothTest::TearDown();
  }
  // A new central and shared instances, nothing of the variation before.
  void freshWorld(const SwitchCase& c) {
    openQueue();
    settle();
    kit::resetSharedInstances();
    kit::RunLoop::main().reset();
    {
      std::lock_guard lock(mutex);
      reports.clear();
    }
    central = std::make_shared<kstest::ScriptedCentral>(kit::BLEUUID(0xFFE0), kit::BLEUUID(0xFF61));
    kit::BLEBackend::setDefaultBackend(central);
    manager = KSBLECentralManager::sharedInstance();
    for (const char* id : {"A", "B"}) central->place(id, c.from->advertised, c.from->service, c.from->characteristic);
    const SwitchFamily& to = c.to ? *c.to : *c.from;
    for (const char* id : {"C", "D"}) central->place(id, to.advertised, to.service, to.characteristic);
    settle();
  }
  void run(const SwitchCase& c);
  std::shared_ptr<kit::Strand> bluetoothQueue() override { return manager ? manager->centralConnectQueue() : nullptr; }

  Accessory open(const SwitchFamily& family) {
    auto accessory = family.make();
    accessory->bluetoothManager()->setDelegate(accessory);
    std::weak_ptr<KSBluetoothCheckAccessory> weak = accessory;
    accessory->setConnectionCompletedBlock([this, weak](bool connected, const kit::OptError&) {
      auto self = weak.lock();
      auto instrument = self ? self->connectedInstrument() : std::nullopt;
      std::lock_guard lock(mutex);
      reports.push_back(connected && instrument ? "connected " + instrument->peripheral->identifier() : "ended");
    });
    return accessory;
  }
  // As a screen leaves: its search ends, and the central's connection with
  // it while the central is still its own.
  void leave(const Accessory& accessory) {
    accessory->endSearch();
    auto current = manager->delegate();
    if (!current || current.get() == static_cast<KSBLECentralManagerDelegate*>(accessory.get()))
      manager->cleanUpConnection();
  }
  void releaseHeld(bool backwards) {
    auto held = central->held();
    if (backwards) std::reverse(held.begin(), held.end());
    for (const auto& name : held) {
      central->release(name);
      settle();
    }
  }

  // Holds the central's queue: what the central reports from now on waits
  // until it opens.
  void closeQueue() {
    gate = std::make_shared<Gate>();
    manager->centralConnectQueue()->execute([g = gate] { g->wait(); });
  }
  void openQueue() {
    if (!gate) return;
    gate->open();
    gate.reset();
    settle();
  }

  struct Gate {
    void wait() {
      std::unique_lock lock(mutex);
      opened.wait(lock, [this] { return isOpen; });
    }
    void open() {
      std::lock_guard lock(mutex);
      isOpen = true;
      opened.notify_all();
    }
    std::mutex mutex;
    std::condition_variable opened;
    bool isOpen = false;
  };

  std::shared_ptr<kstest::ScriptedCentral> central =
      std::make_shared<kstest::ScriptedCentral>(kit::BLEUUID(0xFFE0), kit::BLEUUID(0xFF61));
  std::shared_ptr<KSBLECentralManager> manager;
  std::shared_ptr<Gate> gate;
  std::mutex mutex;
  std::vector<std::string> reports;
};

TEST_P(ScreenSwitchTest, TheScreenShownConnectsItsInstrument) {
  for (const SwitchCase& c : GetParam().variations) {
    SCOPED_TRACE(c.name);
    freshWorld(c);
    run(c);
  }
}

void ScreenSwitchTest::run(const SwitchCase& c) {
  if (c.answers != HeldAnswers::atOnce) central->holdBack();
  Accessory first = open(*c.from);
  c.from->search(*first);
  settle();
  ASSERT_TRUE(central->isScanning());
  central->hear("A");
  central->hear("B");
  settle();
  ASSERT_EQ(central->connects(), std::vector<std::string>{"A"});

  Accessory shown = first;
  auto switchScreens = [&] {
    std::vector<std::function<void()>> steps = {[&] { leave(first); }, [&] { shown = c.to ? open(*c.to) : first; },
                                                [&] { (c.to ? c.to : c.from)->search(*shown); }};
    if (c.newScreenFirst) std::swap(steps[0], steps[1]);
    for (int step = 1; step <= 3; ++step) {
      steps[step - 1]();
      if (step == c.deliveredAfter) openQueue();
    }
    if (c.answers == HeldAnswers::afterSwitch) releaseHeld(false);
  };
  const size_t queuedFrom = c.deliveredAfter > 0 ? firstQueued(*c.attempt, c.switchAt) : c.switchAt;
  for (size_t i = 0; i < c.attempt->events.size(); ++i) {
    if (i == queuedFrom && i < c.switchAt) closeQueue();
    if (i == c.switchAt) switchScreens();
    switch (c.attempt->events[i]) {
      case AttemptEvent::answer: central->answer("A"); break;
      case AttemptEvent::drop: central->drop("A"); break;
      case AttemptEvent::remove: central->remove("A"); break;
      case AttemptEvent::fail: central->fail("A"); break;
      case AttemptEvent::scanRunsOut: advance(KSBLECentralManager::kScanTimeout + 1); break;
    }
    if (!gate) settle();
  }
  if (c.switchAt == c.attempt->events.size()) switchScreens();
  settle();
  if (c.answers == HeldAnswers::atEnd || c.answers == HeldAnswers::atEndBackwards)
    releaseHeld(c.answers == HeldAnswers::atEndBackwards);
  central->holdBack(false);
  settle();

  ASSERT_TRUE(central->isScanning()) << "the screen shown does not scan";
  const size_t before = central->connects().size();
  for (const char* id : {"C", "D"}) central->hear(id);
  settle();
  const auto asked = central->connects();
  ASSERT_GT(asked.size(), before) << "no instrument asked to connect";
  const std::string instrument = asked[before];
  central->answer(instrument);
  settle();
  auto connected = shown->connectedInstrument();
  ASSERT_TRUE(connected);
  EXPECT_EQ(connected->peripheral->identifier(), instrument);
  std::lock_guard lock(mutex);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back(), "connected " + instrument);
}

INSTANTIATE_TEST_SUITE_P(Orders, ScreenSwitchTest, testing::ValuesIn(allSwitchCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
