/*
 * Tests the backend that reaches Bluetooth through BlueZ over D-Bus, with a fake BlueZ on a
 * private bus in place of the system's. A write travels from the central through the backend and
 * the bus to the fake, which passes it to a simulated peripheral; notifications come back the same
 * way and end as lines in a recorder. Since several threads take part, the tests do not assume
 * when something arrives: they wait, within a bound, for a number of lines or for a condition. The
 * later tests need no central and ask the backend class directly about adapters and UUIDs.
 */
#include "kit/devices/bluetooth/bluez_backend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dbus/fake_bluez.h"
#include "kit/devices/bluetooth/central.h"
#include "kit/devices/dbus/dbus_connection.h"
#include "kit/foundation/bytes.h"
#include "kit_test.h"

namespace {

using kit::BLEUUID;
using kit::Bytes;

const BLEUUID kBluezService(0xFFF0), kBluezNotify(0xFFF2), kBluezWrite(0xFFF1);

// Every event of the central and its peripheral, as a line.
class BluezRecorder final : public kit::BLECentralDelegate, public kit::BLEPeripheralDelegate {
 public:
  void centralManagerDidUpdateState(kit::BLECentral& central) override {
    note("state " + std::to_string(static_cast<int>(central.state())));
  }
  void centralManagerDidDiscoverPeripheral(kit::BLECentral&, const std::shared_ptr<kit::BLEPeripheral>& p,
                                           const kit::Value& ad, int) override {
    std::lock_guard lock(mutex);
    // The peripheral is stored before its line is added and under the same lock, so a test that
    // has seen the line can use it. note() is not called here because it takes the same mutex,
    // which cannot be locked twice by one thread.
    found = p;
    lines.push_back("found " + p->name() + " " + ad.dump());
  }
  void centralManagerDidConnectPeripheral(kit::BLECentral&, const std::shared_ptr<kit::BLEPeripheral>&) override {
    note("connected");
  }
  void centralManagerDidFailToConnectPeripheral(kit::BLECentral&, const std::shared_ptr<kit::BLEPeripheral>&,
                                                const kit::OptError&) override {
    note("failed");
  }
  void centralManagerDidDisconnectPeripheral(kit::BLECentral&, const std::shared_ptr<kit::BLEPeripheral>&,
                                             const kit::OptError& e) override {
    // The two texts keep apart an end that was asked for and a connection that was lost.
    note(e ? "disconnected with error" : "disconnected");
  }
  void peripheralDidDiscoverServices(const std::shared_ptr<kit::BLEPeripheral>& p, const kit::OptError& e) override {
    std::string line = e ? "services error" : "services";
    for (auto& s : p->services()) line += " " + s->uuid().string();
    note(line);
  }
  void peripheralDidDiscoverCharacteristicsForService(const std::shared_ptr<kit::BLEPeripheral>&,
                                                      const std::shared_ptr<kit::BLEService>& s,
                                                      const kit::OptError&) override {
    std::string line = "characteristics";
    // The property bits are written as a decimal sum: write (8) and write without response (4)
    // give "FFF1:12".
    for (auto& c : s->characteristics()) line += " " + c->uuid().string() + ":" + std::to_string(c->properties());
    note(line);
  }
  void peripheralDidUpdateValueForCharacteristic(const std::shared_ptr<kit::BLEPeripheral>&,
                                                 const std::shared_ptr<kit::BLECharacteristic>& c,
                                                 const kit::OptError&) override {
    // The bytes appear as hexadecimal digits without gaps: {0x01, 0x02} gives "value 0102".
    note("value " + kit::hexText(c->value()));
  }
  void peripheralDidWriteValueForCharacteristic(const std::shared_ptr<kit::BLEPeripheral>&,
                                                const std::shared_ptr<kit::BLECharacteristic>& c,
                                                const kit::OptError& e) override {
    note("wrote " + c->uuid().string() + (e ? " error" : ""));
  }
  void peripheralDidUpdateNotificationStateForCharacteristic(const std::shared_ptr<kit::BLEPeripheral>&,
                                                             const std::shared_ptr<kit::BLECharacteristic>& c,
                                                             const kit::OptError&) override {
    note(std::string("notifying ") + (c->isNotifying() ? "on" : "off"));
  }

  void note(std::string line) {
    std::lock_guard lock(mutex);
    lines.push_back(std::move(line));
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex);
    // Reading and emptying happen under one lock, so a line that arrives meanwhile is either in
    // this result or in the next.
    return std::exchange(lines, {});
  }
  bool has(const std::string& line) {
    std::lock_guard lock(mutex);
    // The lines stay where they are, so this can be asked repeatedly while waiting.
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  size_t count() {
    std::lock_guard lock(mutex);
    return lines.size();
  }

  std::mutex mutex;
  std::vector<std::string> lines;
  std::shared_ptr<kit::BLEPeripheral> found;
};

class BlueZBackendTest : public kstest::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    // A failed assertion in SetUp keeps the test body from running, so the tests can rely on
    // everything made here.
    ASSERT_TRUE(bus.ok()) << bus.error();
    monitor = simulated->addPeripheral("bp-1", "SZLSD SPPLE Module");
    monitor->setAdvertisedServices({kBluezService});
    monitor->addService(kBluezService, {{kBluezNotify, kit::kBLEPropertyNotify},
                                        {kBluezWrite, kit::kBLEPropertyWrite | kit::kBLEPropertyWriteWithoutResponse}});
    // The monitor answers each write with the same bytes back.
    monitor->setWriteHandler([](kit::SimulatedPeripheral& p, BLEUUID, const Bytes& value, kit::BLEWriteType) {
      p.notify(kBluezNotify, value);
    });
    // A second device with another service, there to show that the scan filter leaves it out.
    other = simulated->addPeripheral("scale-1", "Electronic Scales BH");
    other->setAdvertisedServices({BLEUUID(0xFFB0)});
    std::string error;
    // The names are those of the simulated peripherals above, and they are also how the tests tell
    // the fake which device is meant.
    fake = kstest::FakeBlueZ::start(bus, simulated, {"bp-1", "scale-1"}, &error);
    ASSERT_TRUE(fake) << error;
    connection = kit::DBusConnection::open(bus.address());
    ASSERT_TRUE(connection);
    backend = kit::BlueZBackend::make(connection, connectTimeout());
    central = kit::BLECentral::make(recorder, kit::Strand::make(), backend);
    // The state comes over the bus some time after the central is made. Scans are ignored until
    // the radio is on, so the tests start only then, and with an empty list.
    ASSERT_TRUE(waitFor([&] { return recorder->has("state 5"); }));
    recorder->take();
  }
  void TearDown() override {
    // What uses something goes before what it uses: the central before its backend, the backend
    // before the connection, and the fake daemon last.
    central.reset();
    backend.reset();
    connection.reset();
    fake.reset();
    KitTest::TearDown();
  }
  // SetUp asks for this and not the constructor, so a derived fixture's override takes effect.
  virtual double connectTimeout() const { return kit::BlueZBackend::kConnectTimeout; }
  // Waits (bounded) until `count` lines were noted, then takes them.
  std::vector<std::string> lines(size_t count) {
    // The result of the wait is not checked: after a timeout the list is simply shorter, and the
    // caller's comparison fails and shows it. Lines beyond the count that have already come are
    // taken too.
    waitFor([&] { return recorder->count() >= count; });
    return recorder->take();
  }
  std::shared_ptr<kit::BLECharacteristic> characteristic(BLEUUID uuid) {
    // This needs a peripheral that was found and whose services and characteristics have been
    // discovered, as after setUpConnection().
    return recorder->found->service(kBluezService)->characteristic(uuid);
  }
  // Scans, connects, discovers and switches notifications on.
  void setUpConnection() {
    recorder->take();
    central->scanForPeripherals({kBluezService}, false);
    ASSERT_EQ(lines(1).size(), 1u);
    central->stopScan();
    recorder->found->setDelegate(recorder);
    central->connectPeripheral(recorder->found);
    ASSERT_EQ(lines(1), std::vector<std::string>{"connected"});
    recorder->found->discoverServices(std::nullopt);
    ASSERT_EQ(lines(1), std::vector<std::string>{"services FFF0"});
    recorder->found->discoverCharacteristics(std::nullopt, recorder->found->service(kBluezService));
    // 16 is notify; 12 is write (8) and write without response (4) together.
    ASSERT_EQ(lines(1), std::vector<std::string>{"characteristics FFF2:16 FFF1:12"});
    recorder->found->setNotifyValue(true, characteristic(kBluezNotify));
    ASSERT_EQ(lines(1), std::vector<std::string>{"notifying on"});
  }

  // Members are destroyed in reverse order, so the bus, declared first, outlives everything that
  // talks over it.
  kstest::PrivateBus bus;
  std::shared_ptr<kit::SimulatedBLEBackend> simulated = std::make_shared<kit::SimulatedBLEBackend>();
  std::shared_ptr<kit::SimulatedPeripheral> monitor, other;
  std::shared_ptr<kstest::FakeBlueZ> fake;
  std::shared_ptr<kit::DBusConnection> connection;
  std::shared_ptr<kit::BlueZBackend> backend;
  std::shared_ptr<BluezRecorder> recorder = std::make_shared<BluezRecorder>();
  std::shared_ptr<kit::BLECentral> central;
};

TEST_F(BlueZBackendTest, ScanReportsTheAdvertisedNameAndServicesOfMatchingDevicesOnly) {
  central->scanForPeripherals({kBluezService}, false);
  auto seen = lines(1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(
      seen[0],
      R"(found SZLSD SPPLE Module {"kCBAdvDataLocalName":"SZLSD SPPLE Module","kCBAdvDataServiceUUIDs":["FFF0"]})");
  // The identifier is the device's address on the bus, not the name "bp-1" under which the
  // simulation knows it.
  EXPECT_EQ(recorder->found->identifier(), fake->address("bp-1"));
  central->stopScan();
  central->scanForPeripherals({}, false);
  // Both devices are reported: the first one again, because this is a new scan, and the second
  // because nothing is filtered.
  EXPECT_EQ(lines(2).size(), 2u);  // everyone
}

// Switching screens stops the scan and starts it again at once; BlueZ
// refuses the start while the stop is under way, so it is sent after.
TEST_F(BlueZBackendTest, AScanAskedForWhileTheLastStopIsUnderWayBeginsWhenTheStopEnds) {
  // The fake now leaves each stop unfinished until it is released, which holds open the moment the
  // test is about.
  ASSERT_TRUE(fake->holdDiscoveryStops());
  central->scanForPeripherals({kBluezService}, false);
  ASSERT_EQ(lines(1).size(), 1u);
  // Discovery has to be running before the stop, or there would be nothing to hold.
  ASSERT_TRUE(waitFor([&] { return fake->discovering(); }));
  central->stopScan();
  central->scanForPeripherals({kBluezService}, false);
  // The second scan has been asked for and the stop has reached the daemon but is still held, so
  // the start has to wait.
  ASSERT_TRUE(waitFor([&] { return fake->callsOf("StopDiscovery", "/org/bluez/hci0") == 1; }));
  ASSERT_TRUE(fake->releaseDiscoveryStops());
  EXPECT_EQ(lines(1).size(), 1u);  // heard lately, so in range now
  EXPECT_TRUE(waitFor([&] { return fake->discovering(); }));
  // There is one start for each scan; one sent during the held stop and then repeated would make
  // three.
  EXPECT_EQ(fake->callsOf("StartDiscovery", "/org/bluez/hci0"), 2);
}

TEST_F(BlueZBackendTest, WritesWithAndWithoutResponseAndNotificationsArriveInOrder) {
  setUpConnection();
  recorder->found->writeValue({0x01, 0x02}, characteristic(kBluezWrite), kit::BLEWriteType::withResponse);
  // The confirmation comes before the echo of the same bytes.
  EXPECT_EQ(lines(2), (std::vector<std::string>{"wrote FFF1", "value 0102"}));
  recorder->found->writeValue({0x03}, characteristic(kBluezWrite), kit::BLEWriteType::withoutResponse);
  recorder->found->writeValue({0x04}, characteristic(kBluezWrite), kit::BLEWriteType::withoutResponse);
  // Without response there is no "wrote" line, so two writes give just their two echoes, in the
  // order written.
  EXPECT_EQ(lines(2), (std::vector<std::string>{"value 03", "value 04"}));
  EXPECT_EQ(monitor->writes().size(), 3u);

  recorder->found->setNotifyValue(false, characteristic(kBluezNotify));
  EXPECT_EQ(lines(1), std::vector<std::string>{"notifying off"});
  central->cancelPeripheralConnection(recorder->found);
  EXPECT_EQ(lines(1), std::vector<std::string>{"disconnected"});
  // The fake relays the call to the instrument on a turn of its own, which
  // may come after the backend has heard BlueZ's answer.
  EXPECT_TRUE(waitFor([&] { return !monitor->isConnected(); }));
}

TEST_F(BlueZBackendTest, ABurstOfNotificationsArrivesWholeAndInOrder) {
  setUpConnection();
  std::vector<Bytes> frames;
  std::vector<std::string> expected;
  for (int i = 0; i < 300; ++i) {
    // The low byte of i fills the frame and the high byte goes first, which makes all 300 differ:
    // 43 gives 00 and then 2b throughout, 299 gives 01 and then 2b.
    Bytes frame(20, static_cast<uint8_t>(i));
    frame[0] = static_cast<uint8_t>(i >> 8);
    frames.push_back(frame);
    expected.push_back("value " + kit::hexText(frame));
  }
  ASSERT_TRUE(fake->replay("bp-1", kBluezNotify, frames));
  // The whole list is compared, so a lost, repeated or misplaced frame fails the test.
  EXPECT_EQ(lines(300), expected);
}

TEST_F(BlueZBackendTest, TheAdapterSwitchedOffMidMeasurementEndsItAndTheCentralHearsIt) {
  setUpConnection();
  ASSERT_TRUE(fake->replay("bp-1", kBluezNotify, {{0xAA}}));
  ASSERT_EQ(lines(1), std::vector<std::string>{"value aa"});
  ASSERT_TRUE(fake->setPowered(false));
  // The state is the only line: no disconnection is reported when the adapter is switched off.
  EXPECT_EQ(lines(1), std::vector<std::string>{"state 4"});
  EXPECT_EQ(central->state(), kit::BLEManagerState::poweredOff);
  // What still comes through the air is not delivered; a scan is ignored.
  ASSERT_TRUE(fake->replay("bp-1", kBluezNotify, {{0xBB}}));
  central->scanForPeripherals({}, false);
  ASSERT_TRUE(fake->setPowered(true));
  // If the frame or the scan had got through while the power was off, its line would stand before
  // or in place of this one.
  EXPECT_EQ(lines(1), std::vector<std::string>{"state 5"});
  // Power coming back does not bring the connection back; it has to be made anew.
  EXPECT_FALSE(recorder->found->isConnected());
}

TEST_F(BlueZBackendTest, ADeviceThatDisappearsIsDisconnectedWithAnError) {
  setUpConnection();
  ASSERT_TRUE(fake->removeDevice("bp-1"));
  EXPECT_EQ(lines(1), std::vector<std::string>{"disconnected with error"});
  EXPECT_FALSE(recorder->found->isConnected());
  // Asking for it again fails instead of waiting.
  central->connectPeripheral(recorder->found);
  EXPECT_EQ(lines(1), std::vector<std::string>{"failed"});
}

// The daemon killed mid-measurement: its objects go with it without a signal
// of their own; the connection ends as a disconnection, before the state.
TEST_F(BlueZBackendTest, TheDaemonLeavingTheBusEndsTheConnectionAsADisconnection) {
  setUpConnection();
  ASSERT_TRUE(fake->stopDaemon());
  // State 1 is resetting, as checked below. The order matters to a delegate, which hears of its
  // lost connection before the radio changes.
  EXPECT_EQ(lines(2), (std::vector<std::string>{"disconnected with error", "state 1"}));
  EXPECT_FALSE(recorder->found->isConnected());
  EXPECT_EQ(central->state(), kit::BLEManagerState::resetting);
}

// Unplugged: BlueZ removes the adapter without removing its devices first.
TEST_F(BlueZBackendTest, TheAdapterGoingAwayEndsTheConnectionAsADisconnection) {
  setUpConnection();
  ASSERT_TRUE(fake->removeAdapter());
  // The lines come in the same order as when the daemon leaves, but the state is another one, so
  // the two losses can be told apart.
  EXPECT_EQ(lines(2), (std::vector<std::string>{"disconnected with error", "state 2"}));
  EXPECT_FALSE(recorder->found->isConnected());
}

// The backend gives a Connect up at its bound: this one short, so that the
// Connect the device never answers is given up within the test.
class BlueZUnansweredConnectTest : public BlueZBackendTest {
 protected:
  // In seconds: long enough for a call to go out, short enough to wait for in a test.
  double connectTimeout() const override { return 0.2; }
};

TEST_F(BlueZUnansweredConnectTest, AConnectGivenUpFailsAndIsCalledOffWithADisconnect) {
  // This has to be set before the connection is asked for; the scan is not affected by it.
  ASSERT_TRUE(fake->neverAnswerConnect("bp-1"));
  central->scanForPeripherals({kBluezService}, false);
  ASSERT_EQ(lines(1).size(), 1u);
  central->stopScan();
  central->connectPeripheral(recorder->found);
  // The failure comes from the backend's own bound, since the device gives no answer at all.
  ASSERT_EQ(lines(1), std::vector<std::string>{"failed"});
  const std::string device = fake->devicePath("bp-1");
  // Left going, BlueZ could still connect the device later, unused.
  EXPECT_TRUE(waitFor([&] { return fake->callsOf("Disconnect", device) == 1; }));
  // One call in all: the backend gives up and does not try again by itself.
  EXPECT_EQ(fake->callsOf("Connect", device), 1);
}

TEST(BlueZBackendWithoutBlueZ, NoAdapterMeansUnsupportedWithoutWaiting) {
  kstest::PrivateBus bus;
  ASSERT_TRUE(bus.ok()) << bus.error();
  auto connection = kit::DBusConnection::open(bus.address());
  ASSERT_TRUE(connection);
  auto backend = kit::BlueZBackend::make(connection);
  // The state is unknown until the bus has answered. The loop ends as soon as it changes and gives
  // up after 6000 rounds of 10 ms, about a minute.
  for (int i = 0; i < 6000 && backend->state() == kit::BLEManagerState::unknown; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(backend->state(), kit::BLEManagerState::unsupported);
}

// Whether BlueZ offers an adapter is asked without waiting, and answered on
// the bus's thread however BlueZ behaves: with its adapter, absent from the
// bus, or taking the call and never answering (given up after the bound).
TEST(BlueZAdapterQuestion, AnsweredOnTheBusThreadWhateverBlueZDoes) {
  enum BlueZ { withAdapter, absent, silent };
  using Adapter = kit::BlueZBackend::Adapter;
  struct Case {
    BlueZ blueZ;
    Adapter adapter;
    const char* reason;  // a part of it; empty: BlueZ answered
  } cases[] = {
      {withAdapter, Adapter::present, ""},
      {absent, Adapter::none, "org.freedesktop.DBus.Error.ServiceUnknown"},
      // Its name is on the bus: a daemon still starting, not an absent one.
      {silent, Adapter::silent, "Timeout"},
  };
  for (const auto& c : cases) {
    // On a failure this prints the number of the case: 0 with an adapter, 1 absent, 2 silent.
    SCOPED_TRACE(c.blueZ);
    kstest::PrivateBus bus;
    ASSERT_TRUE(bus.ok()) << bus.error();
    std::shared_ptr<kstest::FakeBlueZ> fake;
    std::string error;
    // The fake has an adapter but no devices, which is enough for this question. In the absent
    // case nothing at all is started.
    if (c.blueZ == withAdapter)
      fake = kstest::FakeBlueZ::start(bus, std::make_shared<kit::SimulatedBLEBackend>(), {}, &error);
    if (c.blueZ == silent && !bus.startSilent("org.bluez")) error = bus.error();
    ASSERT_TRUE(error.empty()) << error;
    auto connection = kit::DBusConnection::open(bus.address());
    ASSERT_TRUE(connection);

    struct Answer {
      Adapter adapter;
      bool onBusThread;
      std::string reason;
    };
    // A promise cannot be copied, so the callback holds it through a shared pointer. This also
    // keeps it alive if the answer comes after the test has stopped waiting.
    auto told = std::make_shared<std::promise<Answer>>();
    // A strong pointer in a callback that the connection itself may hold could keep the connection
    // alive, so the callback gets a weak one.
    std::weak_ptr<kit::DBusConnection> weak = connection;
    // Only the silent one waits out the bound; the others answer long before it.
    kit::BlueZBackend::askAdapter(connection, c.blueZ == silent ? 0.5 : 120,
                                  [told, weak](Adapter adapter, const std::string& reason) {
                                    auto bus = weak.lock();
                                    told->set_value({adapter, bus && bus->isCurrent(), reason});
                                  });
    auto answer = told->get_future();
    // The wait is longer than the bound of 120 seconds given above, so a question that runs out is
    // still seen as an answer with its reason.
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(300)), std::future_status::ready) << "no answer";
    const Answer a = answer.get();
    EXPECT_EQ(a.adapter, c.adapter);
    EXPECT_TRUE(a.onBusThread);
    if (*c.reason) {
      // Only a part of the text is looked for, since the rest of the message may vary.
      EXPECT_NE(a.reason.find(c.reason), std::string::npos) << a.reason;
    } else {
      EXPECT_EQ(a.reason, "");
    }
  }
}

// A 16-bit UUID is short for a long one that differs from the Bluetooth base only in digits five
// to eight. The table has both letter cases, a value too large for 16 bits, another base, and a
// text one digit short.
TEST(BlueZUUID, SixteenBitUUIDsOnTheBluetoothBase) {
  struct Case {
    const char* text;
    std::optional<uint16_t> uuid;
  } cases[] = {
      {"0000fff0-0000-1000-8000-00805f9b34fb", 0xFFF0},       {"00002AF1-0000-1000-8000-00805F9B34FB", 0x2AF1},
      {"0001fff0-0000-1000-8000-00805f9b34fb", std::nullopt},  // 32-bit
      {"6e400001-b5a3-f393-e0a9-e50e24dcca9e", std::nullopt},  // vendor base
      {"0000fff0-0000-1000-8000-00805f9b34f", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = kit::BlueZBackend::shortUUID(c.text);
    // The result is reduced to its number, so that "no short form" and a wrong value fail in the
    // same comparison.
    EXPECT_EQ(got ? std::optional<uint16_t>(got->value()) : std::nullopt, c.uuid) << c.text;
  }
  // The way back pads with zeros and writes lower case: 0x18F0 becomes "000018f0" before the base.
  EXPECT_EQ(kit::BlueZBackend::longUUID(BLEUUID(0x18F0)), "000018f0-0000-1000-8000-00805f9b34fb");
}

}  // namespace
