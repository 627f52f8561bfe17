#pragma once
// The screen in which a member measures: it holds the check screens of all
// measurable items, shows one at a time and switches items through a
// drop-down menu in place of the navigation title. It opens on blood
// pressure with the menu rolled down, and keeps the device awake while it
// exists. The check screens are made by class name through the class
// registry; an item whose screen class is not registered gets a bare check
// screen titled with the item's name.
#include <memory>
#include <string>

#include "core/KSEdgePanAbleViewController.h"
#include "kit/foundation/value.h"
#include "ui/KSDropMenuViewController.h"

class KSCheckItemHomeViewController : public KSEdgePanAbleViewController {
 public:
  // "LoadForFirstTimeForVersion%@" with the short version: YES while the
  // menu has opened by itself during this visit.
  static constexpr const char* kLoadForFirstTimeKeyFormat = "LoadForFirstTimeForVersion%@";

  static std::shared_ptr<KSCheckItemHomeViewController> initWithCheckType(long type);
  // Blood pressure: how the system opens it.
  static std::shared_ptr<KSCheckItemHomeViewController> initWithDefaultCheckType();
  KSCheckItemHomeViewController() = default;
  ~KSCheckItemHomeViewController() override;

  long currentType() const { return currentType_; }
  void setCurrentType(long type) { currentType_ = type; }
  const kit::Value& dropMenuItems();
  const std::shared_ptr<KSDropMenuViewController>& dropMenuVC();
  kit::ViewControllerPtr currentCheckViewController() const { return currentCheckViewController_; }

  // The eight screens, made on first use.
  const kit::ViewControllerPtr& bloodPressureCheckVC();
  const kit::ViewControllerPtr& ECGCheckVC();
  const kit::ViewControllerPtr& temperatureCheckVC();
  const kit::ViewControllerPtr& bloodGlucoseCheckVC();
  const kit::ViewControllerPtr& bloodOxygenCheckVC();
  const kit::ViewControllerPtr& weightCheckVC();
  const kit::ViewControllerPtr& exerciseCheckVC();
  const kit::ViewControllerPtr& multiFunCheckVC();
  // The screen of an item type; nothing for a type without one.
  kit::ViewControllerPtr checkViewControllerForType(long type);

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void touchesBegan(const kit::Touches& touches) override;

  void addCheckItemViewControllersAsChild();
  void switchViewToItemCheckType(long type);
  // A menu pick: switches unless the item is the one shown.
  void switchViewForPickedItem(const kit::Value& item);
  // Submitting belongs to the check screens.
  void submitButtonTouchUpInsideAction() {}

  // The key of the menu's opening for the running version.
  static std::string loadForFirstTimeKey();

 private:
  // A screen of the class (or a bare check screen titled `title`).
  static kit::ViewControllerPtr makeCheckScreen(const std::string& className, const std::string& title);

  long currentType_ = 0;
  kit::Value dropMenuItems_;
  std::shared_ptr<KSDropMenuViewController> dropMenuVC_;
  kit::ViewControllerPtr currentCheckViewController_;
  kit::ViewControllerPtr bloodPressureCheckVC_, ECGCheckVC_, temperatureCheckVC_, bloodGlucoseCheckVC_,
      bloodOxygenCheckVC_, weightCheckVC_, exerciseCheckVC_, multiFunCheckVC_;
};

// The multi-function placeholder: a titled screen of one random flat colour.
class KSMultiFunCheckViewController : public kit::ViewController {
 public:
  void viewDidLoad() override;
};
