/*
 * Looks a screen up in the class registry by name and falls back to a plain white one, so the
 * caller gets a screen even when the name is unknown.
 */
#include "management/KSManagementScreens.h"

#include "kit/controllers/nib.h"

namespace {

class KSStandInViewController : public kit::ViewController {
 public:
  explicit KSStandInViewController(std::string name) : name_(std::move(name)) {}
  std::string className() const override { return name_; }
  void viewDidLoad() override {
    kit::ViewController::viewDidLoad();
    view()->setBackgroundColor(kit::Color::whiteColor());
  }

 private:
  std::string name_;
};

}  // namespace

kit::ViewControllerPtr KSManagementScreenNamed(const std::string& className, const kit::Value& entry) {
  auto& registry = kit::ClassRegistry::shared();
  if (registry.hasClass(className))
    if (auto screen = std::dynamic_pointer_cast<kit::ViewController>(registry.make(className, entry))) return screen;
  return std::make_shared<KSStandInViewController>(className);
}
