/*
 * Puts a check screen into a real window and reads back what it shows. The shared central is
 * fetched and settled before the UI driver exists, and show() then needs that driver's window.
 * Teardown works backwards from the screen to the central, and the readers look at nothing but the
 * screen passed to them.
 */
#include "check_screen_test.h"

#include "core/KSDataHelper.h"
#include "kit/foundation/user_defaults.h"
#include "ui/color/UIColor+Addition.h"

namespace kstest {

void CheckScreenTest::SetUp() {
  BluetoothTest::SetUp();
  manager = KSBLECentralManager::sharedInstance();
  settle();
  ui = std::make_unique<UIDriver>();
}

void CheckScreenTest::TearDown() {
  // Takes the screen off the window before the fixture drops its own hold; a test that never
  // called show() has no nav and skips this.
  if (nav) kit::setRootViewController(ui->windowPtr(), nullptr);
  nav.reset();
  settle();
  ui.reset();
  BluetoothTest::TearDown();
  // Held until the base teardown is over, because bluetoothQueue() answers null once manager is
  // empty.
  manager.reset();
}

std::shared_ptr<TestCheckScreen> CheckScreenTest::show(const std::string& screenClassName) {
  auto screen = std::make_shared<TestCheckScreen>(screenClassName);
  nav = std::make_shared<kit::NavigationController>(screen);
  kit::setRootViewController(ui->windowPtr(), nav);
  settle();
  return screen;
}

void CheckScreenTest::storeDataInputSetting(const kit::Value& entries) {
  auto defaults = kit::UserDefaults::standardUserDefaults();
  defaults->setObject(entries, kUserDataInputConfigurationKey);
  defaults->synchronize();
}

long CheckScreenTest::panelState(KSCheckItemsBaseViewController& screen) {
  return screen.progressView()->currentState();
}

std::string CheckScreenTest::buttonTitle(KSCheckItemsBaseViewController& screen) {
  return screen.startButton()->innerButton()->currentTitle();
}

long CheckScreenTest::buttonState(KSCheckItemsBaseViewController& screen) {
  return screen.startButton()->buttonState();
}

std::string CheckScreenTest::dotColour(KSCheckItemsBaseViewController& screen) {
  auto stroke = screen.startButton()->dotCircleLayer()->strokeColor();
  // A missing stroke reads "none"; otherwise colours are compared by value with the darkened green
  // and red.
  if (!stroke) return "none";
  if (*stroke == *UIColorAddition::darkerColor(kit::Color::greenColor())) return "green";
  if (*stroke == *UIColorAddition::darkerColor(kit::Color::redColor())) return "red";
  return "other";
}

}  // namespace kstest
