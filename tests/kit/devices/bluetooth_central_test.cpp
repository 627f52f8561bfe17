/*
 * Tests the Bluetooth central against a simulated radio, from power states and scanning to
 * connections, notifications and writes. The recorder is delegate of both the central and the
 * peripheral and turns each callback into a line of text, so a test compares whole sequences,
 * order included. Events run on the central's own queue, apart from the test's thread; settle()
 * therefore stands between an action and the look at its result. The fixture makes the recorder
 * and its queue before the central, because the first state event can come as soon as the central
 * exists. That event stays in the list until a test takes it.
 */
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "instruments/bluetooth_test.h"
#include "kit/devices/bluetooth/central.h"
#include "kit/devices/bluetooth/pending_backend.h"

namespace {

using kit::BLEManagerState;
using kit::BLEUUID;
using kit::Bytes;
using kit::SimulatedPeripheral;

constexpr BLEUUID kService{0xFFF0};
constexpr BLEUUID kNotify{0xFFF2};
constexpr BLEUUID kWrite{0xFFF1};

// Records every event as a line, and whether it ran on the central's queue.
class Recorder : public kit::BLECentralDelegate, public kit::BLEPeripheralDelegate {
 public:
  // The queue that events are expected on. It has to be set before a central is made, since an
  // event noted without it counts as being on the wrong queue.
  std::shared_ptr<kit::Strand> queue;
  std::vector<std::string> events;
  // This goes from true to false and is not set back, so one event on another thread is enough to
  // fail the check at the end of a test.
  bool allOnQueue = true;
  std::shared_ptr<kit::BLEPeripheral> last;
  kit::Value lastAdvertisement;

  void note(std::string line) {
    // Should an event come on a thread other than the queue's, the lock keeps the list whole and
    // allOnQueue tells of it.
    std::lock_guard lock(mutex_);
    if (!queue || !queue->isCurrent()) allOnQueue = false;
    events.push_back(std::move(line));
  }
  void centralManagerDidUpdateState(kit::BLECentral& c) override {
    // The state is written as its number: in these tests 0 is unknown, 4 powered off and 5 powered
    // on.
    note("state " + std::to_string(static_cast<int>(c.state())));
  }
  void centralManagerDidDiscoverPeripheral(kit::BLECentral&, const std::shared_ptr<kit::BLEPeripheral>& p,
                                           const kit::Value& ad, int rssi) override {
    // Each report replaces the one before, so after a scan that heard several peripherals this is
    // the latest.
    last = p;
    lastAdvertisement = ad;
    note("discover " + p->identifier() + " " + p->name() + " " + std::to_string(rssi));
  }
  void centralManagerDidConnectPeripheral(kit::BLECentral&, const std::shared_ptr<kit::BLEPeripheral>& p) override {
    // The peripheral is asked during the callback, so the line shows whether its state was already
    // up to date when the delegate was told.
    note("connect " + p->identifier() + (p->isConnected() ? " connected" : " not connected"));
  }
  void centralManagerDidFailToConnectPeripheral(kit::BLECentral&, const std::shared_ptr<kit::BLEPeripheral>& p,
                                                const kit::OptError& e) override {
    note("fail " + p->identifier() + (e ? " " + e->localizedDescription : ""));
  }
  void centralManagerDidDisconnectPeripheral(kit::BLECentral&, const std::shared_ptr<kit::BLEPeripheral>& p,
                                             const kit::OptError& e) override {
    note("disconnect " + p->identifier() + (e ? " error" : ""));
  }
  void peripheralDidDiscoverServices(const std::shared_ptr<kit::BLEPeripheral>& p, const kit::OptError& e) override {
    std::string line = "services";
    for (auto& s : p->services()) line += " " + s->uuid().string();
    note(line + (e ? " error" : ""));
  }
  void peripheralDidDiscoverCharacteristicsForService(const std::shared_ptr<kit::BLEPeripheral>&,
                                                      const std::shared_ptr<kit::BLEService>& s,
                                                      const kit::OptError&) override {
    std::string line = "characteristics " + s->uuid().string();
    // Each entry is the UUID and the property bits in decimal: the notify characteristic of
    // addMonitor() gives "FFF2/16", the writable one "FFF1/8".
    for (auto& c : s->characteristics()) line += " " + c->uuid().string() + "/" + std::to_string(c->properties());
    note(line);
  }
  void peripheralDidUpdateValueForCharacteristic(const std::shared_ptr<kit::BLEPeripheral>&,
                                                 const std::shared_ptr<kit::BLECharacteristic>& c,
                                                 const kit::OptError& e) override {
    std::string line = "value " + c->uuid().string();
    // Bytes are written in decimal, so 0xEE appears as 238. An empty value leaves just the UUID.
    for (auto b : c->value()) line += " " + std::to_string(b);
    note(line + (e ? " error" : ""));
  }
  void peripheralDidWriteValueForCharacteristic(const std::shared_ptr<kit::BLEPeripheral>&,
                                                const std::shared_ptr<kit::BLECharacteristic>& c,
                                                const kit::OptError& e) override {
    note("wrote " + c->uuid().string() + (e ? " error" : ""));
  }
  void peripheralDidUpdateNotificationStateForCharacteristic(const std::shared_ptr<kit::BLEPeripheral>&,
                                                             const std::shared_ptr<kit::BLECharacteristic>& c,
                                                             const kit::OptError& e) override {
    note("notifying " + c->uuid().string() + (c->isNotifying() ? " on" : " off") + (e ? " error" : ""));
  }

 private:
  std::mutex mutex_;
};

class BluetoothCentralTest : public kstest::BluetoothTest {
 protected:
  void SetUp() override {
    BluetoothTest::SetUp();
    recorder = std::make_shared<Recorder>();
    recorder->queue = kit::Strand::make();  // before the first event can run
    central = kit::BLECentral::make(recorder, recorder->queue);
    // This lets the first state event run, so each test starts with "state 5" already in the list.
    settle();
  }
  // Hands the base fixture the queue on which the central delivers; null while SetUp has not made
  // the central yet.
  std::shared_ptr<kit::Strand> bluetoothQueue() override { return central ? central->queue() : nullptr; }

  std::shared_ptr<SimulatedPeripheral> addMonitor(const std::string& id = "p1", const std::string& name = "Monitor") {
    auto p = backend().addPeripheral(id, name);
    p->setAdvertisedServices({kService});
    // The characteristics are given in this order, notify before write, and discovery lists them
    // in the same order.
    p->addService(kService, {{kNotify, kit::kBLEPropertyNotify}, {kWrite, kit::kBLEPropertyWrite}});
    return p;
  }
  // Scans, connects and discovers everything of the first reported peripheral.
  std::shared_ptr<kit::BLEPeripheral> connectFirst() {
    // Each step needs the result of the one before: there is no peripheral until the scan has
    // reported one, and no service to ask about until the services are found. Hence a settle()
    // after each.
    central->scanForPeripherals({}, false);
    settle();
    // This is the latest report, so the helper suits tests with a single advertiser.
    auto p = recorder->last;
    // Discovery results go to the peripheral's delegate and not the central's, so it is set before
    // anything is discovered.
    p->setDelegate(recorder);
    central->connectPeripheral(p);
    settle();
    p->discoverServices();
    settle();
    for (auto& s : p->services()) p->discoverCharacteristics(std::nullopt, s);
    settle();
    return p;
  }
  std::vector<std::string> takeEvents() {
    auto e = std::move(recorder->events);
    // A moved-from vector is valid but its content is unspecified; clearing it makes sure the next
    // events start a new list.
    recorder->events.clear();
    return e;
  }

  std::shared_ptr<Recorder> recorder;
  std::shared_ptr<kit::BLECentral> central;
};

using Lines = std::vector<std::string>;

TEST_F(BluetoothCentralTest, ReportsTheRadioStateOnItsQueue) {
  EXPECT_EQ(central->state(), BLEManagerState::poweredOn);
  backend().setState(BLEManagerState::poweredOff);
  EXPECT_EQ(central->state(), BLEManagerState::poweredOff);  // at once, before the event
  settle();
  // The "state 5" is the one left from SetUp, since this test took nothing before.
  EXPECT_EQ(takeEvents(), (Lines{"state 5", "state 4"}));
  EXPECT_TRUE(recorder->allOnQueue);
}

// A state told twice (a backend's report on attaching, and a change that
// came meanwhile) is heard once.
TEST_F(BluetoothCentralTest, AStateToldTwiceIsHeardOnce) {
  settle();
  takeEvents();
  // The calls go through the interface that a backend reports to, past the simulated radio, so the
  // test decides exactly what is told and how often.
  kit::BLEBackendEvents& events = *central;  // as a backend tells it
  // The central already knows it is powered on, so this report is dropped. The next one is a
  // change and is heard as "state 4"; the third repeats it and is dropped too.
  events.backendDidUpdateState(BLEManagerState::poweredOn);
  events.backendDidUpdateState(BLEManagerState::poweredOff);
  events.backendDidUpdateState(BLEManagerState::poweredOff);
  settle();
  EXPECT_EQ(takeEvents(), (Lines{"state 4"}));
}

// A radio chosen after the central was made: "unknown" and deaf until then,
// the chosen radio's own state once chosen, and chosen once only.
TEST_F(BluetoothCentralTest, ARadioChosenLaterIsUnknownUntilChosenAndThenTheChosenOne) {
  addMonitor("a");
  auto pending = std::make_shared<kit::PendingBLEBackend>();
  auto waiting = std::make_shared<Recorder>();
  waiting->queue = recorder->queue;  // settled with the fixture's central
  auto late = kit::BLECentral::make(waiting, waiting->queue, pending);
  // A scan asked for before a radio is chosen is dropped and not kept: had it started later, "a"
  // would be reported once for it and once more for the second scan.
  late->scanForPeripherals({}, false);
  settle();
  EXPECT_EQ(late->state(), BLEManagerState::unknown);
  EXPECT_FALSE(backend().isScanning());
  EXPECT_FALSE(pending->chosen());

  EXPECT_TRUE(pending->choose(sharedBackend()));
  // The refused radio is powered off, so if it were taken after all, a "state 4" would show among
  // the events.
  EXPECT_FALSE(pending->choose(std::make_shared<kit::SimulatedBLEBackend>(BLEManagerState::poweredOff)));
  EXPECT_EQ(pending->chosen(), sharedBackend());
  settle();
  EXPECT_EQ(late->state(), BLEManagerState::poweredOn);
  late->scanForPeripherals({}, false);
  settle();
  EXPECT_EQ(waiting->events, (Lines{"state 0", "state 5", "discover a Monitor -60"}));
  EXPECT_TRUE(waiting->allOnQueue);

  // A central made after the choice hears the chosen radio's state at once.
  auto after = std::make_shared<Recorder>();
  after->queue = recorder->queue;
  auto second = kit::BLECentral::make(after, after->queue, pending);
  settle();
  EXPECT_EQ(after->events, (Lines{"state 5"}));
}

TEST_F(BluetoothCentralTest, ScanReportsAdvertisersWithTheirNamesAndHonoursTheServiceFilter) {
  // The peripheral's name and the local name it advertises differ on purpose: the event line shows
  // the first, the advertisement data the second.
  auto a = addMonitor("a", "BLEBRDG");
  a->setLocalName("SJM.EPG");
  auto b = backend().addPeripheral("b", "Other");
  b->setAdvertisedServices({BLEUUID(0x180D)});
  // This drops the state line left from SetUp, so that the comparisons below see scan results
  // only.
  takeEvents();

  central->scanForPeripherals({kService}, false);
  settle();
  EXPECT_EQ(takeEvents(), (Lines{"discover a BLEBRDG -60"}));
  EXPECT_EQ(recorder->lastAdvertisement[kit::kBLEAdvertisementLocalNameKey], "SJM.EPG");

  // A new scan starts without the old one being stopped and reports "a" again, although it was
  // heard a moment ago.
  central->scanForPeripherals({}, false);
  settle();
  EXPECT_EQ(takeEvents(), (Lines{"discover a BLEBRDG -60", "discover b Other -60"}));
  EXPECT_TRUE(backend().isScanning());
}

TEST_F(BluetoothCentralTest, AScanHearsThePeripheralsInTheOrderChosen) {
  for (const char* id : {"a", "b", "c", "d"}) backend().addPeripheral(id, id);
  takeEvents();
  auto heard = [&] {
    central->scanForPeripherals({}, false);
    settle();
    Lines ids;
    // "discover " is nine characters long, so the character at index 9 is the identifier:
    // "discover c c -60" gives "c". This needs identifiers of one letter.
    for (const auto& line : takeEvents()) ids.push_back(line.substr(9, 1));
    return ids;
  };
  EXPECT_EQ(heard(), (Lines{"a", "b", "c", "d"}));
  backend().setDiscoveryOrder({"c", "a", "d", "b"});
  EXPECT_EQ(heard(), (Lines{"c", "a", "d", "b"}));
  // Those not named follow in the order added; unknown names are passed over.
  backend().setDiscoveryOrder({"d", "gone", "b"});
  EXPECT_EQ(heard(), (Lines{"d", "b", "a", "c"}));
  backend().setDiscoveryOrder({});
  EXPECT_EQ(heard(), (Lines{"a", "b", "c", "d"}));
}

TEST_F(BluetoothCentralTest, AStoppedScanDeliversNothingMoreNotEvenWhatWasHeardBeforeTheStop) {
  addMonitor("a");
  addMonitor("b");
  takeEvents();
  // The queue is kept busy, so both reports still wait on it at the stop.
  std::promise<void> stopped;
  // The job blocks the queue until the promise is set. share() makes the future copyable, so the
  // lambda that holds it can be copied as well.
  recorder->queue->execute([done = stopped.get_future().share()] { done.wait(); });
  central->scanForPeripherals({}, false);
  central->stopScan();
  // The queue is let go only after the stop, so the reports find the scan already ended. It also
  // has to happen before settle(), which would otherwise wait on a blocked queue.
  stopped.set_value();
  settle();
  EXPECT_TRUE(takeEvents().empty());
  // The same two peripherals are heard in a new scan, so the stop dropped the waiting reports and
  // not the peripherals.
  central->scanForPeripherals({}, false);
  settle();
  EXPECT_EQ(takeEvents(), (Lines{"discover a Monitor -60", "discover b Monitor -60"}));
}

TEST_F(BluetoothCentralTest, DuplicatesAreReportedOnlyWhenAllowed) {
  auto p = addMonitor();
  takeEvents();
  central->scanForPeripherals({}, false);
  // The scan itself has already reported this peripheral once, so without duplicates a further
  // advertisement is not passed on, and advertise() says so.
  EXPECT_FALSE(p->advertise());
  // No settle() lies between the two scans, so the first scan's report counts even if it still
  // waits on the queue when the second begins.
  central->scanForPeripherals({}, true);
  EXPECT_TRUE(p->advertise());
  EXPECT_TRUE(p->advertise());
  settle();
  EXPECT_EQ(takeEvents().size(), 4u);  // first scan once, second scan 1 + 2
  central->stopScan();
  EXPECT_FALSE(p->advertise());
}

TEST_F(BluetoothCentralTest, NothingIsScannedOrConnectedWhilePoweredOff) {
  addMonitor();
  backend().setState(BLEManagerState::poweredOff);
  settle();
  takeEvents();
  // A scan asked for while the radio is off is dropped without an event: the backend does not
  // start and the delegate hears nothing.
  central->scanForPeripherals({}, true);
  settle();
  EXPECT_FALSE(backend().isScanning());
  EXPECT_TRUE(takeEvents().empty());
}

TEST_F(BluetoothCentralTest, ConnectionDiscoveryNotificationsReadsAndWritesArriveInOrder) {
  auto sim = addMonitor();
  // Every write is answered by a notification with the same bytes and 0xEE at the end, so writing
  // {7} comes back as "7 238". The write type is ignored, so both kinds are echoed.
  sim->setWriteHandler([](SimulatedPeripheral& self, BLEUUID, const Bytes& value, kit::BLEWriteType) {
    Bytes echo = value;
    echo.push_back(0xEE);
    self.notify(kNotify, echo);
  });
  auto p = connectFirst();
  EXPECT_TRUE(p->isConnected());
  EXPECT_TRUE(sim->isConnected());
  EXPECT_EQ(takeEvents(), (Lines{"state 5", "discover p1 Monitor -60", "connect p1 connected", "services FFF0",
                                 "characteristics FFF0 FFF2/16 FFF1/8"}));

  auto notifying = p->service(kService)->characteristic(kNotify);
  auto writable = p->service(kService)->characteristic(kWrite);
  EXPECT_FALSE(sim->notify(kNotify, {1}));  // not yet switched on
  p->setNotifyValue(true, notifying);
  settle();
  EXPECT_TRUE(notifying->isNotifying());
  // Nothing settles between the fifty notifications, so they pile up and the list below shows
  // whether any was lost or overtaken.
  for (uint8_t i = 0; i < 50; ++i) EXPECT_TRUE(sim->notify(kNotify, {i}));
  p->writeValue({7}, writable, kit::BLEWriteType::withResponse);
  p->writeValue({8}, writable, kit::BLEWriteType::withoutResponse);
  p->readValue(writable);  // not readable
  settle();

  Lines expected{"notifying FFF2 on"};
  for (int i = 0; i < 50; ++i) expected.push_back("value FFF2 " + std::to_string(i));
  // Only the write with response is confirmed, and its "wrote" comes before its echo. The read
  // fails as a value event with an error and no bytes.
  expected.insert(expected.end(), {"wrote FFF1", "value FFF2 7 238", "value FFF2 8 238", "value FFF1 error"});
  EXPECT_EQ(takeEvents(), expected);
  EXPECT_TRUE(recorder->allOnQueue);
  ASSERT_EQ(sim->writes().size(), 2u);
  EXPECT_EQ(sim->writes()[1].type, kit::BLEWriteType::withoutResponse);
}

TEST_F(BluetoothCentralTest, RefusedIgnoredAndDroppedConnections) {
  auto sim = addMonitor();
  // The three answers are tried in turn on one peripheral; settling and taking the events after
  // each keeps their lines apart.
  sim->setConnectAnswer(SimulatedPeripheral::ConnectAnswer::refuse,
                        kit::Error::make(kit::kBLEErrorDomain, 1, "refused"));
  central->scanForPeripherals({}, false);
  settle();
  auto p = recorder->last;
  takeEvents();
  central->connectPeripheral(p);
  settle();
  EXPECT_EQ(takeEvents(), (Lines{"fail p1 refused"}));

  sim->setConnectAnswer(SimulatedPeripheral::ConnectAnswer::ignore);
  central->connectPeripheral(p);
  settle();
  EXPECT_TRUE(takeEvents().empty());
  // An ignored attempt has no end of its own here: it stays pending until it is cancelled.
  EXPECT_TRUE(sim->isConnecting());
  central->cancelPeripheralConnection(p);  // a pending attempt ends with a disconnection
  settle();
  EXPECT_EQ(takeEvents(), (Lines{"disconnect p1"}));

  sim->setConnectAnswer(SimulatedPeripheral::ConnectAnswer::accept);
  central->connectPeripheral(p);
  settle();
  // A connection lost from the other side carries an error, whereas the cancelled attempt above
  // ended without one.
  sim->dropConnection();
  settle();
  EXPECT_EQ(takeEvents(), (Lines{"connect p1 connected", "disconnect p1 error"}));
  EXPECT_FALSE(p->isConnected());
}

TEST_F(BluetoothCentralTest, PowerOffEndsConnectionsSilently) {
  auto sim = addMonitor();
  auto p = connectFirst();
  takeEvents();
  backend().setState(BLEManagerState::poweredOff);
  settle();
  // There is no "disconnect" line: when the radio goes off, the state event is the only sign, so a
  // delegate has to take its connections as ended from that.
  EXPECT_EQ(takeEvents(), (Lines{"state 4"}));
  EXPECT_FALSE(p->isConnected());
  EXPECT_FALSE(sim->isConnected());
}

TEST_F(BluetoothCentralTest, WriteErrorsAndMissingCharacteristicsAreReported) {
  auto sim = addMonitor();
  sim->setWriteError(kit::Error::make(kit::kBLEErrorDomain, 3, "Writing is not permitted."));
  auto p = connectFirst();
  takeEvents();
  auto writable = p->service(kService)->characteristic(kWrite);
  p->writeValue({1}, writable, kit::BLEWriteType::withResponse);
  // Asking for notifications where the characteristic has none is answered with an error, and the
  // characteristic stays off.
  p->setNotifyValue(true, writable);  // no notify property
  settle();
  EXPECT_EQ(takeEvents(), (Lines{"wrote FFF1 error", "notifying FFF1 off error"}));
}

TEST(BluetoothUUIDTest, ParsesFourHexDigitsOnly) {
  EXPECT_EQ(BLEUUID::fromString("fff0"), BLEUUID(0xFFF0));
  EXPECT_EQ(BLEUUID::fromString("0x18F0"), BLEUUID(0x18F0));
  EXPECT_EQ(BLEUUID(0x2AF1).string(), "2AF1");
  // The bad texts are empty, too short, too long, not hexadecimal, a prefix alone, and four
  // characters with a space among them. Lower case and a "0x" prefix are accepted above.
  for (const char* bad : {"", "FFF", "FFF0A", "GGGG", "0x", "ff 0"}) EXPECT_FALSE(BLEUUID::fromString(bad)) << bad;
}

}  // namespace
