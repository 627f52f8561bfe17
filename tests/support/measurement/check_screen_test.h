#pragma once
// Fixture for check screens: the shared central over a fresh simulated
// backend (settled so its first radio report has arrived), a key window
// with a navigation controller, and the UI driver.
#include <memory>
#include <string>

#include "instruments/KSBLECentralManager.h"
#include "instruments/bluetooth_test.h"
#include "kit/controllers/navigation_controller.h"
#include "measurement/KSCheckItemsBaseViewController.h"
#include "test_check_screen.h"
#include "ui/ui_driver.h"

namespace kstest {

class CheckScreenTest : public BluetoothTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::shared_ptr<kit::Strand> bluetoothQueue() override { return manager ? manager->centralConnectQueue() : nullptr; }

  // A test screen of that class shown as the root of the navigation controller.
  std::shared_ptr<TestCheckScreen> show(const std::string& screenClassName);
  // Stores the data-input setting as the settings screen would.
  static void storeDataInputSetting(const kit::Value& entries);

  // What the screen shows.
  static long panelState(KSCheckItemsBaseViewController& screen);
  static std::string buttonTitle(KSCheckItemsBaseViewController& screen);
  static long buttonState(KSCheckItemsBaseViewController& screen);
  // The dot's colour as the owner passed it: "green", "red" or "other".
  static std::string dotColour(KSCheckItemsBaseViewController& screen);

  std::shared_ptr<KSBLECentralManager> manager;
  std::unique_ptr<UIDriver> ui;
  std::shared_ptr<kit::NavigationController> nav;
};

}  // namespace kstest
