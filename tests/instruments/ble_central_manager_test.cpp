/*
 * Checks KSBLECentralManager against a simulated Bluetooth backend: searching, connecting,
 * cleaning up, and giving up on a connection that does not come. A Listener set as the manager's
 * delegate turns forwarded events into lines of text and records where they ran; the tests compare
 * those lines with the backend's own state. Events arrive on the manager's connect queue, so a
 * test calls the manager, settles or advances the clock, and only then reads the log. The
 * hand-over tests block that queue with a promise to fix the order of events.
 */
#include <gtest/gtest.h>

#include <future>

#include "instrument_test.h"

namespace {

using kit::BLEManagerState;
using kit::BLEUUID;
using kit::SimulatedPeripheral;
using kstest::EventLog;
using kstest::Lines;

constexpr BLEUUID kService{0xFFF0};
constexpr BLEUUID kNotify{0xFFF2};
constexpr BLEUUID kWrite{0xFFF1};

// Notes every forwarded event; connects to whatever it hears when asked to.
class Listener : public KSBLECentralManagerDelegate {
 public:
  // The log is given the connect queue so that places() can tell "queue" from "main" for each
  // line.
  explicit Listener(std::shared_ptr<kit::Strand> queue) : log(std::move(queue)) {}
  EventLog log;
  bool connectOnDiscovery = false;
  // Must be set before events arrive, because the discovery and disconnection callbacks
  // dereference it.
  std::shared_ptr<KSBLECentralManager> manager;

  void centralManagerDidDiscoverPeripheral(kit::BLECentral& central, const std::shared_ptr<kit::BLEPeripheral>& p,
                                           const kit::Value&, int) override {
    // The suffix proves the manager had already stored the peripheral as its current one when it
    // told the delegate.
    log.note("discover " + p->identifier() + (manager->discoveredPeripheral() == p ? " current" : ""));
    if (connectOnDiscovery) central.connectPeripheral(p);
  }
  void centralManagerDidConnectPeripheral(kit::BLECentral&, const std::shared_ptr<kit::BLEPeripheral>& p) override {
    log.note("connect " + p->identifier());
  }
  void centralManagerDidDisconnectPeripheral(kit::BLECentral&, const std::shared_ptr<kit::BLEPeripheral>& p,
                                             const kit::OptError&) override {
    // Here the suffix proves the reverse: the manager had already let its current peripheral go
    // before forwarding the disconnection.
    log.note("disconnect " + p->identifier() + (manager->discoveredPeripheral() ? "" : " none current"));
  }
  void peripheralDidUpdateNotificationStateForCharacteristic(const std::shared_ptr<kit::BLEPeripheral>&,
                                                             const std::shared_ptr<kit::BLECharacteristic>& c,
                                                             const kit::OptError&) override {
    log.note("notifying " + c->uuid().string() + (c->isNotifying() ? " on" : " off"));
  }
  void scanDidTimeout() override { log.note("timeout"); }
  void centralManagerDidUpdateState(kit::BLECentral& c) override {
    log.note("state " + std::to_string(static_cast<int>(c.state())));
  }
};

// Installs a Listener as delegate before each test; a test that needs a second delegate, or none,
// replaces it itself.
class BLECentralManagerTest : public kstest::InstrumentTest {
 protected:
  void SetUp() override {
    InstrumentTest::SetUp();
    listener = std::make_shared<Listener>(manager->centralConnectQueue());
    listener->manager = manager;
    manager->setDelegate(listener);
  }
  std::shared_ptr<SimulatedPeripheral> addMonitor(const std::string& id = "m1") {
    auto p = backend().addPeripheral(id, "Monitor");
    p->addService(kService, {{kNotify, kit::kBLEPropertyNotify}, {kWrite, kit::kBLEPropertyWrite}});
    return p;
  }
  // Scans, connects, discovers everything and, when asked, switches FFF2 on.
  std::shared_ptr<kit::BLEPeripheral> connect(bool notify) {
    // The listener connects only during this one scan. The flag is cleared afterwards, so a later
    // discovery in the test does not connect by itself.
    listener->connectOnDiscovery = true;
    manager->startSearchingWithServiceUUIDs(std::nullopt);
    settle();
    listener->connectOnDiscovery = false;
    auto p = manager->discoveredPeripheral();
    // Services have to be known before service(kService) can be looked up, and characteristics
    // before FFF2 can be switched on, so each request is settled before the next one.
    p->discoverServices();
    settle();
    p->discoverCharacteristics(std::nullopt, p->service(kService));
    settle();
    if (notify) p->setNotifyValue(true, p->service(kService)->characteristic(kNotify));
    settle();
    // Empties the log, so that a test sees only what happens after the connection is set up.
    listener->log.take();
    return p;
  }

  std::shared_ptr<Listener> listener;
};

TEST_F(BLECentralManagerTest, SearchingWithoutAListScansForEveryoneWithDuplicates) {
  addMonitor();
  manager->startSearchingWithServiceUUIDs(std::nullopt);
  settle();
  EXPECT_TRUE(backend().isScanning());
  EXPECT_TRUE(backend().scanServices().empty());
  EXPECT_TRUE(backend().scanAllowsDuplicates());
  EXPECT_EQ(listener->log.lines(), (Lines{"discover m1 current"}));
  EXPECT_EQ(listener->log.places(), (Lines{"queue"}));

  // A second search while the first still runs replaces the service list at once, without
  // settling; the short strings become 16-bit UUIDs.
  manager->startSearchingWithServiceUUIDs(std::vector<std::string>{"FFF0", "18F0"});
  EXPECT_EQ(backend().scanServices(), (std::vector<BLEUUID>{kService, BLEUUID(0x18F0)}));
}

TEST_F(BLECentralManagerTest, SearchingWhilePoweredOffOnlyKeepsTheList) {
  backend().setState(BLEManagerState::poweredOff);
  settle();
  // The list is stored although no scan can start. Power coming back does not start one either:
  // the start count stays 0 and only the two state changes, raw values 4 and 5, are forwarded.
  manager->startSearchingWithServiceUUIDs(std::vector<std::string>{"FFF0"});
  EXPECT_EQ(manager->targetServiceStrings(), (std::vector<std::string>{"FFF0"}));
  backend().setState(BLEManagerState::poweredOn);
  settle();
  EXPECT_EQ(backend().scanStartCount(), 0);
  EXPECT_EQ(listener->log.lines(), (Lines{"state 4", "state 5"}));
}

TEST_F(BLECentralManagerTest, CleanUpWhileNotPoweredOnDoesNothing) {
  addMonitor();
  auto p = connect(false);
  backend().setState(BLEManagerState::resetting);
  settle();
  // Taken after connecting, because the stop count need not be zero by then; only a further stop
  // would be wrong.
  const int stops = backend().stopScanCount();
  manager->cleanUpConnection();
  settle();
  EXPECT_EQ(backend().stopScanCount(), stops);
  EXPECT_EQ(manager->discoveredPeripheral(), p);  // not even the disconnection path ran
}

TEST_F(BLECentralManagerTest, CleanUpSwitchesANotifyingCharacteristicOffAndEndsWhenThatIsReported) {
  auto sim = addMonitor();
  auto p = connect(true);
  ASSERT_TRUE(sim->isNotifying(kNotify));
  // Clean-up has two stages here: notification is switched off first, and the connection is
  // cancelled when that change is reported. The order of the two logged lines shows it.
  manager->cleanUpConnection();
  settle();
  EXPECT_FALSE(sim->isConnected());
  EXPECT_EQ(manager->discoveredPeripheral(), nullptr);
  EXPECT_EQ(listener->log.lines(), (Lines{"notifying FFF2 off", "disconnect m1 none current"}));
}

// A screen lets its instrument go as the next screen takes the central over
// and searches; the end of that connection arrives after the hand-over.
TEST_F(BLECentralManagerTest, AConnectionLetGoBeforeAHandOverEndsWithoutStoppingTheNewSearch) {
  auto sim = addMonitor();
  auto old = connect(true);
  addMonitor("m2");
  auto next = std::make_shared<Listener>(manager->centralConnectQueue());
  next->manager = manager;
  std::promise<void> handedOver;
  // Holds the connect queue until handedOver is set, so the clean-up's events cannot run before
  // the new delegate and the new search are in place. share() makes the future copyable, and with
  // it the lambda.
  manager->centralConnectQueue()->execute([done = handedOver.get_future().share()] { done.wait(); });
  manager->cleanUpConnection();
  manager->setDelegate(next);
  manager->startSearchingWithServiceUUIDs(std::nullopt);
  handedOver.set_value();
  settle();
  EXPECT_FALSE(sim->isConnected());
  EXPECT_TRUE(backend().isScanning());
  EXPECT_NE(manager->discoveredPeripheral(), old);
  // Its events before the end reach whoever is the delegate; the end does not.
  EXPECT_EQ(next->log.lines(), (Lines{"notifying FFF2 off", "discover m2 current"}));
  // The first listener hears nothing, since the queue was released only after the delegate had
  // changed.
  EXPECT_TRUE(listener->log.lines().empty());
}

// A screen asked for a connection and left before it came in; the next
// screen's search has begun meanwhile: the late connection is let go,
// unreported, and the new search goes on.
TEST_F(BLECentralManagerTest, AConnectionAskedForByAnEndedSearchDoesNotStopTheNextSearch) {
  auto sim = addMonitor();
  manager->startSearchingWithServiceUUIDs(std::nullopt);
  settle();
  // The peripheral comes from the central, so the test can ask for the connection itself while the
  // queue is held, rather than from within a discovery callback.
  auto p = manager->centralManager()->peripheral("m1");
  ASSERT_TRUE(p);
  auto next = std::make_shared<Listener>(manager->centralConnectQueue());
  next->manager = manager;
  std::promise<void> handedOver;
  manager->centralConnectQueue()->execute([done = handedOver.get_future().share()] { done.wait(); });
  manager->connectPeripheral(p);
  manager->setDelegate(next);
  manager->startSearchingWithServiceUUIDs(std::nullopt);
  handedOver.set_value();
  settle();
  EXPECT_TRUE(backend().isScanning());
  EXPECT_FALSE(sim->isConnected());
  // "disconnect m1" contains "connect m1", so this search rules out both lines: neither the late
  // connection nor its end is reported.
  for (const auto& line : next->log.lines()) EXPECT_EQ(line.find("connect m1"), std::string::npos) << line;
  // Ends the search that the test deliberately left running.
  manager->centralManager()->stopScan();
}

TEST_F(BLECentralManagerTest, CleanUpWithoutNotifyingCharacteristicsCancelsAtOnce) {
  auto sim = addMonitor();
  connect(false);
  // With nothing notifying there is no switch-off to wait for, so the log holds the disconnection
  // alone.
  manager->cleanUpConnection();
  settle();
  EXPECT_FALSE(sim->isConnected());
  EXPECT_EQ(listener->log.lines(), (Lines{"disconnect m1 none current"}));
}

TEST_F(BLECentralManagerTest, UnconnectedPeripheralTimesOutAfter120SecondsOnTheMainQueue) {
  auto sim = addMonitor();
  sim->setConnectAnswer(SimulatedPeripheral::ConnectAnswer::ignore);  // the attempt hangs
  listener->connectOnDiscovery = true;
  manager->startSearchingWithServiceUUIDs(std::nullopt);
  advance(60);
  sim->advertise();  // a second report arms a second timer
  // 60 + 59.9 is 119.9 seconds after the first report, just short of its time-out; the next 0.1
  // reaches 120.
  advance(59.9);
  EXPECT_EQ(listener->log.lines(), (Lines{"discover m1 current", "discover m1 current"}));
  EXPECT_TRUE(sim->isConnecting());
  advance(0.1);
  EXPECT_FALSE(backend().isScanning());
  EXPECT_FALSE(sim->isConnecting());
  // The cancelled attempt is reported as a disconnection, after the time-out.
  EXPECT_EQ(listener->log.lines(),
            (Lines{"discover m1 current", "discover m1 current", "timeout", "disconnect m1 none current"}));
  EXPECT_EQ(listener->log.places()[2], "main");
  listener->log.take();
  // The second report came at 60 seconds, so its own timer ends at 180. By then nothing is
  // connecting, so a time-out is logged without another disconnection.
  advance(60);  // the second report's timer repeats the test
  EXPECT_EQ(listener->log.lines(), (Lines{"timeout"}));
}

TEST_F(BLECentralManagerTest, ConnectedPeripheralIsLeftAloneWhenTheTimerFires) {
  auto sim = addMonitor();
  connect(false);
  // Long enough for the timer armed by the discovery inside connect() to fire; it must neither
  // report a time-out nor break the connection.
  advance(120);
  EXPECT_TRUE(sim->isConnected());
  EXPECT_TRUE(listener->log.lines().empty());
  EXPECT_FALSE(backend().isScanning());
}

TEST_F(BLECentralManagerTest, WithoutADelegateTheCentralStillKeepsItsState) {
  auto sim = addMonitor();
  manager->setDelegate({});
  manager->startSearchingWithServiceUUIDs(std::nullopt);
  settle();
  auto p = manager->discoveredPeripheral();
  ASSERT_TRUE(p);
  // No listener is there to connect on discovery, so the test asks the central directly.
  manager->centralManager()->connectPeripheral(p);
  settle();
  p->discoverServices();
  settle();
  p->discoverCharacteristics(std::nullopt, p->service(kService));
  settle();
  p->setNotifyValue(true, p->service(kService)->characteristic(kNotify));
  settle();
  manager->cleanUpConnection();  // off is reported, and the connection still ends
  settle();
  EXPECT_FALSE(sim->isConnected());
  EXPECT_EQ(manager->discoveredPeripheral(), nullptr);
  // Lets the discovery timer run out with no delegate to tell; the first listener, no longer
  // installed, must stay silent too.
  advance(120);
  EXPECT_FALSE(backend().isScanning());
  EXPECT_TRUE(listener->log.lines().empty());
}

}  // namespace
