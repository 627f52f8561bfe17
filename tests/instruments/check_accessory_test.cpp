/*
 * Checks what KSBluetoothCheckAccessory itself does around the central: reporting the radio state
 * when a scan is asked for, taking the delegate role, and passing connection and state changes on
 * to its blocks. The accessory hears of central events only as the manager's delegate, a role it
 * takes on its first bluetoothManager call, so tests of that path make the call before causing
 * events.
 */
#include <gtest/gtest.h>

#include "instrument_test.h"
#include "instruments/KSBluetoothCheckAccessory.h"

namespace {

using kit::BLEManagerState;
using kstest::Lines;

class CheckAccessoryTest : public kstest::InstrumentTest {
 protected:
  void SetUp() override {
    InstrumentTest::SetUp();
    // Made anew for each test, since taking the delegate role depends on whether this accessory
    // has used the central before.
    accessory = std::make_shared<KSBluetoothCheckAccessory>();
  }
  std::shared_ptr<KSBluetoothCheckAccessory> accessory;
};

struct StateCase {
  BLEManagerState state;
  long code;
  const char* text;  // nullptr: no error
};

TEST_F(CheckAccessoryTest, ScanStartReportsTheRadioStateAndStillHandsTheListOn) {
  // The powered-on case stands last because it is the one that leaves a scan running; before it,
  // isScanning must be false in every case.
  const StateCase cases[] = {
      {BLEManagerState::unknown, -1, "蓝牙状态未知错误"},
      {BLEManagerState::resetting, 0, "蓝牙设备连接丢失，请重新连接"},
      {BLEManagerState::unsupported, 0, "您的设备不支持低功耗蓝牙通信"},
      {BLEManagerState::unauthorized, 0, "应用没有蓝牙使用权限，请在设置中选择允许使用"},
      {BLEManagerState::poweredOff, 0, "蓝牙已关闭。若要继续使用本功能，请在“设置”->“蓝牙”中打开"},
      {BLEManagerState::poweredOn, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.state));
    backend().setState(c.state);
    settle();
    // Starts as an error, and the flag below as true, so a block that never ran fails the checks
    // instead of passing as "no error". The checks follow without settling, so the block has to
    // run within the call.
    kit::OptError reported = kit::Error::make("not called", 0);
    bool scanningInBlock = true;
    accessory->startDiscoveringServices(std::vector<std::string>{"FFF0"}, [&](const kit::OptError& e) {
      reported = e;
      scanningInBlock = backend().isScanning();
    });
    EXPECT_FALSE(scanningInBlock);  // the block runs before the scan starts
    if (c.text) {
      ASSERT_TRUE(reported);
      EXPECT_EQ(reported->domain, "BlueToothConnectError");
      EXPECT_EQ(reported->code, c.code);
      EXPECT_EQ(reported->localizedDescription, c.text);
      EXPECT_FALSE(backend().isScanning());
      // The service list is stored even though the radio state keeps the scan from starting.
      EXPECT_EQ(manager->targetServiceStrings(), (std::vector<std::string>{"FFF0"}));
    } else {
      EXPECT_FALSE(reported);
      EXPECT_TRUE(backend().isScanning());
    }
  }
}

TEST_F(CheckAccessoryTest, DeviceTypeIsUnknownUntilSet) {
  EXPECT_EQ(accessory->deviceType(), "unkown");
  accessory->setDeviceType("BLEBRDG");
  EXPECT_EQ(accessory->deviceType(), "BLEBRDG");
}

TEST_F(CheckAccessoryTest, FirstUseOfTheCentralTakesTheDelegateRoleOnce) {
  auto other = std::make_shared<KSBluetoothCheckAccessory>();
  EXPECT_EQ(accessory->bluetoothManager(), manager);
  EXPECT_EQ(manager->delegate(), accessory);
  // The other accessory's first use moves the role to it, which sets up the check that a repeated
  // call by the first does not take it back.
  other->bluetoothManager();
  EXPECT_EQ(manager->delegate(), other);
  accessory->bluetoothManager();  // a later call leaves the delegate alone
  EXPECT_EQ(manager->delegate(), other);
}

TEST_F(CheckAccessoryTest, ConnectionAndStateChangesReachTheBlocks) {
  // Built on the central's queue so that each note also records where it was made; all three
  // blocks must run there.
  kstest::EventLog log(manager->centralConnectQueue());
  accessory->setConnectionCompletedBlock([&](bool connected, const kit::OptError& error) {
    log.note(std::string(connected ? "connected" : "disconnected") + (error ? " error" : ""));
  });
  accessory->setCentralManagerStateDidChangedBlock(
      [&](BLEManagerState state) { log.note("state " + std::to_string(static_cast<int>(state))); });
  accessory->bluetoothManager();
  auto sim = backend().addPeripheral("x", "Thing");
  accessory->startDiscoveringServices(std::nullopt, nullptr);
  settle();
  // Connects through the central directly, which needs the settle above so that the peripheral has
  // already been discovered.
  manager->centralManager()->connectPeripheral(manager->discoveredPeripheral());
  settle();
  sim->dropConnection();
  settle();
  backend().setState(BLEManagerState::poweredOff);
  settle();
  // A dropped link arrives as a disconnection with an error, and state 4 is poweredOff as a
  // number.
  EXPECT_EQ(log.lines(), (Lines{"connected", "disconnected error", "state 4"}));
  EXPECT_EQ(log.places(), (Lines{"queue", "queue", "queue"}));
}

}  // namespace
