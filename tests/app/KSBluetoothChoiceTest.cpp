#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <optional>
#include <string>

#include "app/KSBluetoothChoice.h"
#include "dbus/fake_bluez.h"
#include "dbus/private_bus.h"
#include "frames.h"
#include "instruments/KSBluetoothCheckAccessory.h"
#include "kit/devices/bluetooth/bluez_backend.h"
#include "kit/devices/bluetooth/central.h"
#include "kit/devices/bluetooth/simulated_backend.h"
#include "kit/runtime/run_loop.h"
#include "kit_test.h"

namespace {

class StateDelegate final : public kit::BLECentralDelegate {};

class KSBluetoothChoiceTest : public kstest::KitTest {
 protected:
  void TearDown() override {
    kit::BLEBackend::setDefaultBackend(nullptr);
    KitTest::TearDown();
  }
  std::shared_ptr<kit::SimulatedBLEBackend> simulated = std::make_shared<kit::SimulatedBLEBackend>();
};

// The system bus the program finds, and what it asks for.
enum class SystemBus { blueZWithAdapter, withoutBlueZ, silentBlueZ, mute, none };

struct Case {
  const char* name;
  SystemBus bus;
  std::optional<std::string> asked;
  bool answers;  // the choice is made without waiting out the bound
  bool blueZ;    // BlueZ is chosen, not the simulated instruments
};

// The first screen waits for none of it: the frames keep coming, none costs
// the main thread more than a frame, and the radio is "unknown" until the system bus has
// answered (or the bound has passed); then it is the one chosen, and the
// central made meanwhile hears it as a change of state.
TEST_F(KSBluetoothChoiceTest, TheRadioIsChosenWhenTheBusAnswersOrAfterTheBoundWithoutHoldingUpAFrame) {
  const Case cases[] = {
      {"BlueZ with an adapter", SystemBus::blueZWithAdapter, std::nullopt, true, true},
      {"no BlueZ on the bus", SystemBus::withoutBlueZ, std::nullopt, true, false},
      {"no bus", SystemBus::none, std::nullopt, true, false},
      {"BlueZ that never answers", SystemBus::silentBlueZ, std::nullopt, false, true},
      {"a bus that never answers", SystemBus::mute, std::nullopt, false, false},
      {"simulated asked for", SystemBus::mute, "simulated", true, false},
      {"BlueZ asked for", SystemBus::mute, "bluez", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kstest::PrivateBus bus;
    ASSERT_TRUE(bus.ok()) << bus.error();
    std::string address = bus.address(), error;
    std::shared_ptr<kstest::FakeBlueZ> fake;
    switch (c.bus) {
      case SystemBus::blueZWithAdapter:
        fake = kstest::FakeBlueZ::start(bus, std::make_shared<kit::SimulatedBLEBackend>(), {}, &error);
        break;
      case SystemBus::silentBlueZ:
        if (!bus.startSilent("org.bluez")) error = bus.error();
        break;
      case SystemBus::mute: address = bus.muteAddress(); break;
      case SystemBus::none: address = "unix:path=" + (dataRoot() / "no-bus").string(); break;
      case SystemBus::withoutBlueZ: break;
    }
    ASSERT_TRUE(error.empty() && bus.ok()) << error << bus.error();
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);

    auto choice = KSBluetoothChoice::start(c.asked, simulated);
    EXPECT_EQ(kit::BLEBackend::defaultBackend(), choice->radio());
    auto delegate = std::make_shared<StateDelegate>();
    auto central = kit::BLECentral::make(delegate, kit::Strand::make());
    const auto frames = kstest::turnFrames([&] { return choice->chosen() != nullptr; }, c.answers ? 10 : 0.5);
    EXPECT_TRUE(kstest::heldUpNoFrame(frames));
    EXPECT_EQ(frames.done, c.answers);
    // An answer leaves nothing to wait for: the start-up settles at once.
    if (c.answers) {
      EXPECT_EQ(kit::RunLoop::main().scheduledTimerCount(), 0u);
    }
    if (!c.answers) {
      EXPECT_GE(frames.count, 10);
      EXPECT_EQ(central->state(), kit::BLEManagerState::unknown);
      fastForwardBy(KSBluetoothChoice::kBound);
    }
    ASSERT_TRUE(choice->chosen());
    if (c.blueZ) {
      EXPECT_TRUE(std::dynamic_pointer_cast<kit::BlueZBackend>(choice->chosen()));
    } else {
      EXPECT_EQ(choice->chosen(), simulated);
    }
    // Simulated instruments nobody asked for are said to be simulated.
    const bool inPlace = !c.blueZ && c.asked != "simulated";
    EXPECT_EQ(choice->simulatedInPlaceOfBlueZ(), inPlace);
    EXPECT_EQ(KSBluetoothCheckAccessory::instrumentsSimulated(), inPlace);
    if (c.bus == SystemBus::silentBlueZ) {
      // Waited for: Bluetooth is not available yet, and not "unsupported".
      kstest::turnFrames([] { return false; }, 0.3);
      EXPECT_EQ(central->state(), kit::BLEManagerState::unknown);
    } else if (c.bus != SystemBus::mute || !c.blueZ) {
      EXPECT_TRUE(waitFor([&] { return central->state() == kit::BLEManagerState::poweredOn; }));
    }
    KSBluetoothCheckAccessory::setInstrumentsSimulated(false);
    central.reset();
    choice.reset();
    kit::BLEBackend::setDefaultBackend(nullptr);
  }
}

}  // namespace
