/*
 * Checks how a thermometer accessory finds, connects to and reads simulated Bluetooth thermometers
 * of two families, each with its own frame layout. A test connects a simulator, starts a
 * measurement, then sets a frame for the poll timer to read or sends one as a notification. Both
 * ways end in the same result block, which stores a mode and a temperature text; refusals go to a
 * separate error block. Taking the readings also empties the list, so each check sees just what
 * came since the last one.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <utility>
#include <vector>

#include "accessory_test.h"
#include "instruments/KSTemperatureCheckAccessory.h"
#include "kit/runtime/timer.h"
#include "support/instruments/thermometer_simulator.h"

namespace {

using kstest::ThermometerSimulator;
using ThermometerFamily = ThermometerSimulator::Family;
using Reading = std::pair<long, std::string>;

class ThermometerTest : public kstest::AccessoryTest<KSTemperatureCheckAccessory> {
 protected:
  // Must come before a measurement that is meant to succeed. A failed ASSERT leaves only this
  // helper, not the test that called it.
  void connect(ThermometerSimulator& thermometer) {
    accessory->startDiscoveringTemperatureServices(std::vector<std::string>{"FFF0"},
                                                   [](const kit::OptError& error) { EXPECT_FALSE(error); });
    settle();
    ASSERT_TRUE(thermometer.peripheral()->isConnected());
  }
  // Both blocks append under the mutex that take() holds while it empties the readings.
  void measure() {
    accessory->fetchResultWithFinishedBlock(
        [this](long mode, const std::string& text, const std::shared_ptr<kit::BLEPeripheral>&) {
          std::lock_guard lock(mutex);
          readings.emplace_back(mode, text);
        },
        [this](const kit::OptError& error) {
          std::lock_guard lock(mutex);
          errors.push_back(error);
        });
  }
  // The exchange leaves an empty list behind, so a later call cannot return the same reading
  // twice.
  std::vector<Reading> take() {
    std::lock_guard lock(mutex);
    return std::exchange(readings, {});
  }

  std::mutex mutex;
  std::vector<Reading> readings;
  std::vector<kit::OptError> errors;
};

TEST_F(ThermometerTest, PolledFramesOfBothFamiliesGiveTheirTexts) {
  struct Case {
    const char* name;
    ThermometerFamily family;
    kit::Bytes frame;
    // The second decimal is cut off, not rounded: 36.57 gives "36.5". HI needs both bytes to
    // match, since F0 00 gives the word while F0 05 gives 0xF0 = 240 and the text "240.0". A frame
    // with a wrong check byte or an unaccepted length gives an empty list.
    std::vector<Reading> expected;  // what one poll gives
  } cases[] = {
      {"iBT 36.57", ThermometerFamily::iBT11Uart, {0xFA, 0x00, 0x00, 0x00, 0x01, 0x24, 0x39, 0x98}, {{1, "36.5"}}},
      {"iBT wrong check", ThermometerFamily::iBT11Uart, {0xFA, 0x00, 0x00, 0x00, 0x01, 0x24, 0x39, 0x99}, {}},
      {"iBT 36.30", ThermometerFamily::iBT11Uart, ThermometerSimulator::iBTFrame(1, 36, 30), {{1, "36.3"}}},
      {"iBT 36.80", ThermometerFamily::iBT11Uart, ThermometerSimulator::iBTFrame(1, 36, 80), {{1, "36.8"}}},
      {"iBT 7 bytes", ThermometerFamily::iBT11Uart, {0xFA, 0x00, 0x00, 0x00, 0x01, 0x24, 0x39}, {}},
      {"Tv221u HI", ThermometerFamily::tv221u, ThermometerSimulator::tvFrame(2, 0xF0, 0x00), {{2, "HI"}}},
      {"Tv221u LO", ThermometerFamily::tv221u, ThermometerSimulator::tvFrame(2, 0xE0, 0x00), {{2, "LO"}}},
      {"Tv221u F0 05 is a number",
       ThermometerFamily::tv221u,
       ThermometerSimulator::tvFrame(2, 0xF0, 0x05),
       {{2, "240.0"}}},
      {"Tv221u 12 bytes", ThermometerFamily::tv221u, ThermometerSimulator::tvFrame(3, 37, 2, 12), {{3, "37.0"}}},
      {"Tv221u 11 bytes", ThermometerFamily::tv221u, kit::Bytes(11, 0x25), {}},
      {"Tv221u 14 bytes", ThermometerFamily::tv221u, kit::Bytes(14, 0x25), {}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The running number gives each simulator an identifier of its own.
    ThermometerSimulator thermometer(sharedBackend(), c.family, {}, "thermometer-" + std::to_string(n++));
    connect(thermometer);
    take();  // the read at set-up still reaches the last case's block
    measure();
    thermometer.setFrame(c.frame);
    // One interval passes, so the frame just set is polled once and a valid one yields exactly one
    // reading.
    advance(KSTemperatureCheckAccessory::kPollInterval);
    EXPECT_EQ(take(), c.expected);
    accessory->bluetoothManager()->cleanUpConnection();
    settle();
    // Without this the next case's discovery could find the old thermometer as well as its own.
    backend().removePeripheral(thermometer.peripheral()->identifier());
  }
  // Rejected frames are dropped silently; they do not reach the error block.
  EXPECT_TRUE(errors.empty());
}

TEST_F(ThermometerTest, PollsEveryThreeTenthsAndHearsNotifications) {
  ThermometerSimulator thermometer(sharedBackend(), ThermometerFamily::tv221u, "Thermo Tv221u-01");
  connect(thermometer);
  thermometer.setReading(1, 36, 57);
  measure();
  // Just short of the first poll at 0.3 s, which shows that starting a measurement on a new
  // connection gives no reading at once.
  advance(0.29);
  EXPECT_TRUE(take().empty());
  advance(0.66);  // to 0.95 s: polls at 0.3, 0.6 and 0.9 s
  EXPECT_EQ(take(), (std::vector<Reading>(3, {1, "36.5"})));
  // The value differs from the polled 36.5, so the reading can be told to come from the
  // notification.
  ASSERT_TRUE(thermometer.notifyFrame(ThermometerSimulator::tvFrame(1, 36, 60)));
  settle();
  EXPECT_EQ(take(), (std::vector<Reading>{{1, "36.6"}}));
}

TEST_F(ThermometerTest, AMeasurementBeforeTheValueIsKnownIsRefused) {
  // Nothing has been connected, so the call reports its error before it returns and leaves no
  // timer behind.
  measure();
  ASSERT_EQ(errors.size(), 1u);
  ASSERT_TRUE(errors[0]);
  EXPECT_TRUE(errors[0]->is(kKSErrorCodeBlueToothErrorDomain, 123));
  EXPECT_EQ(errors[0]->localizedDescription, "蓝牙未连接或者蓝牙设备工作不正常");
  EXPECT_FALSE(accessory->temperatureFetcherTimer());
}

TEST_F(ThermometerTest, PollingGoesOnQuietlyAfterTheThermometerIsGone) {
  ThermometerSimulator thermometer(sharedBackend(), ThermometerFamily::iBT11Uart);
  connect(thermometer);
  thermometer.setReading(1, 36, 57);
  measure();
  advance(0.3);
  EXPECT_EQ(take().size(), 1u);
  thermometer.peripheral()->dropConnection();
  settle();
  // Ten poll intervals of 0.3 s pass without a reading, yet the timer stays valid.
  advance(3.0);
  EXPECT_TRUE(take().empty());
  ASSERT_TRUE(accessory->temperatureFetcherTimer());
  EXPECT_TRUE(accessory->temperatureFetcherTimer()->isValid());
  // The accessory's end stops the timer.
  std::weak_ptr<kit::Timer> timer = accessory->temperatureFetcherTimer();
  accessory.reset();
  EXPECT_FALSE(timer.lock() && timer.lock()->isValid());
}

TEST_F(ThermometerTest, FramesAreReadInTheDialectOfTheNameTheThermometerWasAcceptedBy) {
  // Each peripheral calls itself by the other family's name.
  {
    ThermometerSimulator thermometer(sharedBackend(), ThermometerFamily::iBT11Uart, {}, "t-ibt");
    // The new name belongs to the other family, yet the frame must still decode as 36.5 by the
    // first one.
    thermometer.peripheral()->setName("Tv221u-own");
    connect(thermometer);
    thermometer.setReading(1, 36, 57);
    measure();
    advance(0.3);
    EXPECT_EQ(take(), (std::vector<Reading>{{1, "36.5"}}));
    accessory->bluetoothManager()->cleanUpConnection();
    settle();
    backend().removePeripheral("t-ibt");
  }
  ThermometerSimulator thermometer(sharedBackend(), ThermometerFamily::tv221u, "Tv221u-4C53BFD2", "t-tv");
  thermometer.peripheral()->setName("iBT-11 UART");
  connect(thermometer);
  measure();
  // Drops whatever arrived during set-up, so that the notification's reading stands alone.
  take();
  ASSERT_TRUE(thermometer.notifyFrame(ThermometerSimulator::tvFrame(2, 37, 10)));
  settle();
  EXPECT_EQ(take(), (std::vector<Reading>{{2, "37.1"}}));
}

// A failed read leaves the characteristic's earlier value in place: it is no
// reading, and no earlier one is handed back as new.
TEST_F(ThermometerTest, AFailedReadGivesNoReading) {
  ThermometerSimulator thermometer(sharedBackend(), ThermometerFamily::iBT11Uart);
  connect(thermometer);
  thermometer.setReading(1, 36, 57);
  measure();
  advance(0.3);
  EXPECT_EQ(take(), (std::vector<Reading>{{1, "36.5"}}));
  thermometer.peripheral()->setReadError(kit::Error::make(kit::kBLEErrorDomain, 11, "The value could not be read."));
  // Three polls fail while the characteristic still holds the frame for 36.5; handing that out
  // again would show up here as readings.
  advance(0.9);
  EXPECT_TRUE(take().empty());
  thermometer.peripheral()->setReadError(std::nullopt);
  thermometer.setReading(1, 37, 0);
  // The same timer recovers at its next poll, with no new measurement started. The changed value
  // proves that the reading is fresh.
  advance(0.3);
  EXPECT_EQ(take(), (std::vector<Reading>{{1, "37.0"}}));
}

TEST_F(ThermometerTest, OnlyThermometerNamesAreConnected) {
  // "iBT-11 UART" has to match as a whole, as both the shorter and the longer form are refused.
  // "Tv221u" may stand anywhere in the name, but its case counts.
  struct Case {
    const char* name;
    bool accepted;
  } cases[] = {{"iBT-11 UART", true}, {"Tv221u-4C53BFD2", true}, {"my Tv221u", true},
               {"iBT-11", false},     {"tv221u", false},         {"iBT-11 UART2", false}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The simulated family stays the same throughout, so the name alone decides the outcome.
    ThermometerSimulator thermometer(sharedBackend(), ThermometerFamily::iBT11Uart, c.name, "t-" + std::to_string(n++));
    accessory->startDiscoveringTemperatureServices(std::nullopt, [](const kit::OptError&) {});
    settle();
    EXPECT_EQ(thermometer.peripheral()->isConnected(), c.accepted);
    accessory->bluetoothManager()->cleanUpConnection();
    settle();
    backend().removePeripheral(thermometer.peripheral()->identifier());
  }
}

}  // namespace
