#pragma once
// A check screen for tests of the framework: it derives from the base and
// answers one of the check screens' class names and that screen's hooks
// (its item type, whether it takes any instrument), so the base applies
// that screen's mode and, through the accessory, its instrument names. Its accessory is the real one of that
// screen over whatever Bluetooth backend is installed (the exercise screen
// and unknown names have none), and its chart is a plain grey box. It notes
// what the base tells it.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "measurement/KSCheckItemsBaseViewController.h"

namespace kstest {

class TestCheckScreen : public KSCheckItemsBaseViewController {
 public:
  explicit TestCheckScreen(std::string screenClassName);

  // Every class name of the base's tables.
  static const std::vector<std::string>& screenClassNames();

  std::string className() const override { return screenClassName_; }
  std::shared_ptr<KSBluetoothCheckAccessory> coreCheckDevice() override;
  std::optional<long> dataInputItemType() const override;
  bool acceptsAnyInstrument() const override;
  kit::ViewPtr valueIndicatorView() override;
  void startConnectToBlueToothDeviceWithDiscoveringResult(DiscoveringResultBlock block) override;
  void viewDidLoad() override;
  void startButtonDidTouchUpInsideAction(kit::Control& sender) override;

  // Calls of the hooks and blocks, in order: "discover", "connected"/
  // "disconnected" (the connection block), "manual"/"instrument" (the
  // input-mode block), "press".
  std::vector<std::string> events() const;
  void clearEvents();
  // How many discoveries the base has started.
  int discoveryCount() const;

 private:
  void note(std::string event);

  std::string screenClassName_;
  std::shared_ptr<KSBluetoothCheckAccessory> device_;
  kit::ViewPtr chart_;
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
  int discoveries_ = 0;
};

}  // namespace kstest
