/*
 * Hosts eight check screens as child controllers and keeps at most one of their views in its own
 * view, under a drop-down menu. currentType_ ties the parts together: it chooses the selected menu
 * row when the menu is made and the first screen in viewDidLoad, and it follows each pick that the
 * menu hands back. Menu and screens come from lazy getters that keep what they make, and loadView
 * calls them all, so a later switch only moves views. The type therefore has to be set before the
 * view loads. A user defaults key, written on appearing and removed on leaving, decides whether
 * the menu opens by itself.
 */
#include "measurement/KSCheckItemHomeViewController.h"

#include "core/KSAPPUpgradeModel.h"
#include "core/KSDataHelper.h"
#include "core/KSViewGuidePageControlModel.h"
#include "kit/app/application.h"
#include "kit/controllers/nib.h"
#include "kit/foundation/user_defaults.h"
#include "measurement/KSCheckItemsBaseViewController.h"
#include "ui/UIView+ViewDraw.h"
#include "ui/color/UIColor+Addition.h"

namespace {

namespace cls = KSCheckScreenClass;

// The type numbers have gaps and differ from the row numbers: row 3 holds type 6. Each type listed
// in kMenu needs a case in checkViewControllerForType, or picking it would leave nothing under the
// menu.
struct Item {
  long type;
  const char* text;
};
// The menu, in order.
constexpr Item kMenu[] = {{0, "血压"}, {1, "心电"},   {2, "体温"},   {6, "血糖"},
                          {7, "血氧"}, {9, "体成分"}, {10, "计步器"}};

// Does nothing when there is no application object, so the destructor can call it at any time.
void setIdleTimerDisabled(bool disabled) {
  if (auto app = kit::Application::sharedApplication()) app->setIdleTimerDisabled(disabled);
}

}  // namespace

std::shared_ptr<KSCheckItemHomeViewController> KSCheckItemHomeViewController::initWithCheckType(long type) {
  auto container = std::make_shared<KSCheckItemHomeViewController>();
  container->currentType_ = type;
  return container;
}

std::shared_ptr<KSCheckItemHomeViewController> KSCheckItemHomeViewController::initWithDefaultCheckType() {
  return initWithCheckType(0);
}

// Undoes what loadView set. The idle timer setting belongs to the whole application, so it would
// outlast this screen if it were not given back here.
KSCheckItemHomeViewController::~KSCheckItemHomeViewController() { setIdleTimerDisabled(false); }

std::string KSCheckItemHomeViewController::loadForFirstTimeKey() {
  return "LoadForFirstTimeForVersion" + KSAPPUpgradeModel::sharedInstance()->localShortVersion();
}

const kit::Value& KSCheckItemHomeViewController::dropMenuItems() {
  if (dropMenuItems_.is_null()) {
    dropMenuItems_ = kit::Value::array();
    for (const auto& item : kMenu)
      dropMenuItems_.push_back(kit::Value::object({{kMenuItemIndexKey, item.type}, {kMenuItemTextKey, item.text}}));
  }
  return dropMenuItems_;
}

// The selected row is worked out once, when the menu is made; a later change of currentType_ does
// not move it.
const std::shared_ptr<KSDropMenuViewController>& KSCheckItemHomeViewController::dropMenuVC() {
  if (!dropMenuVC_) {
    long selected = 0;
    const kit::Value& items = dropMenuItems();
    // Turns the type into a row: for type 6 the match is at i = 3, so row 3 is selected. A type
    // that is not in the menu, such as 11, leaves row 0.
    for (size_t i = 0; i < items.size(); ++i) {
      const kit::Value* type = kit::find(items[i], kMenuItemIndexKey);
      if (type && type->is_number_integer() && type->get<long>() == currentType_) selected = static_cast<long>(i);
    }
    // This controller owns the menu, so a strong pointer in the menu's callback would form a cycle
    // and the destructor would not run.
    std::weak_ptr<KSCheckItemHomeViewController> weak = sharedAs<KSCheckItemHomeViewController>();
    dropMenuVC_ = KSDropMenuViewController::initWithParentViewController(sharedAs<kit::ViewController>(), items,
                                                                         selected, [weak](const kit::Value& item) {
                                                                           if (auto self = weak.lock())
                                                                             self->switchViewForPickedItem(item);
                                                                         });
  }
  return dropMenuVC_;
}

// Falls back in two cases: the class name is not registered, or the registered class makes
// something that is not a view controller and the cast gives null. The title goes to the fallback
// only; a registered screen is returned as it was made.
kit::ViewControllerPtr KSCheckItemHomeViewController::makeCheckScreen(const std::string& className,
                                                                      const std::string& title) {
  auto& registry = kit::ClassRegistry::shared();
  kit::ViewControllerPtr screen;
  if (registry.hasClass(className)) screen = std::dynamic_pointer_cast<kit::ViewController>(registry.make(className));
  if (!screen) {
    // Until the item's own screen is registered.
    screen = std::make_shared<KSCheckItemsBaseViewController>();
    screen->setTitle(title);
  }
  return screen;
}

// Like the getters after it, keeps its screen for the life of this controller, so coming back to
// an item finds the same screen in the state it was left in.
const kit::ViewControllerPtr& KSCheckItemHomeViewController::bloodPressureCheckVC() {
  if (!bloodPressureCheckVC_) bloodPressureCheckVC_ = makeCheckScreen(cls::kBloodPressure, "血压");
  return bloodPressureCheckVC_;
}
const kit::ViewControllerPtr& KSCheckItemHomeViewController::ECGCheckVC() {
  if (!ECGCheckVC_) ECGCheckVC_ = makeCheckScreen(cls::kECG, "心电");
  return ECGCheckVC_;
}
const kit::ViewControllerPtr& KSCheckItemHomeViewController::temperatureCheckVC() {
  if (!temperatureCheckVC_) temperatureCheckVC_ = makeCheckScreen(cls::kTemperature, "体温");
  return temperatureCheckVC_;
}
const kit::ViewControllerPtr& KSCheckItemHomeViewController::bloodGlucoseCheckVC() {
  if (!bloodGlucoseCheckVC_) bloodGlucoseCheckVC_ = makeCheckScreen(cls::kBloodGlucose, "血糖");
  return bloodGlucoseCheckVC_;
}
const kit::ViewControllerPtr& KSCheckItemHomeViewController::bloodOxygenCheckVC() {
  if (!bloodOxygenCheckVC_) bloodOxygenCheckVC_ = makeCheckScreen(cls::kBloodOxygen, "血氧");
  return bloodOxygenCheckVC_;
}
const kit::ViewControllerPtr& KSCheckItemHomeViewController::weightCheckVC() {
  if (!weightCheckVC_) weightCheckVC_ = makeCheckScreen(cls::kWeight, "体成分");
  return weightCheckVC_;
}
const kit::ViewControllerPtr& KSCheckItemHomeViewController::exerciseCheckVC() {
  if (!exerciseCheckVC_) exerciseCheckVC_ = makeCheckScreen(cls::kExercise, "计步器");
  return exerciseCheckVC_;
}
const kit::ViewControllerPtr& KSCheckItemHomeViewController::multiFunCheckVC() {
  if (!multiFunCheckVC_) multiFunCheckVC_ = std::make_shared<KSMultiFunCheckViewController>();
  return multiFunCheckVC_;
}

// Type 11 has a screen but no menu row, so it is reached only through a type set from outside. A
// number in the gaps, such as 3, gives null, which switchViewToItemCheckType accepts.
kit::ViewControllerPtr KSCheckItemHomeViewController::checkViewControllerForType(long type) {
  switch (type) {
    case 0: return bloodPressureCheckVC();
    case 1: return ECGCheckVC();
    case 2: return temperatureCheckVC();
    case 6: return bloodGlucoseCheckVC();
    case 7: return bloodOxygenCheckVC();
    case 9: return weightCheckVC();
    case 10: return exerciseCheckVC();
    case 11: return multiFunCheckVC();
    default: return nullptr;
  }
}

void KSCheckItemHomeViewController::loadView() {
  KSEdgePanAbleViewController::loadView();
  addCheckItemViewControllersAsChild();
  const auto& menu = dropMenuVC();
  addChildViewController(menu);
  menu->view()->setFrame(view()->bounds());
  view()->addSubview(menu->view());
  menu->didMoveToParentViewController(this);
  setIdleTimerDisabled(true);
}

// Asking for view() loads all eight screens up front. In KSCheckItemsBaseViewController loading
// only hooks up the device callbacks; the search starts in viewWillAppear, so the screens do not
// compete for the Bluetooth central here.
void KSCheckItemHomeViewController::addCheckItemViewControllersAsChild() {
  // Each screen builds its view here; none is shown yet.
  for (const auto& screen : {bloodGlucoseCheckVC(), bloodOxygenCheckVC(), bloodPressureCheckVC(), ECGCheckVC(),
                             temperatureCheckVC(), weightCheckVC(), exerciseCheckVC(), multiFunCheckVC()}) {
    addChildViewController(screen);
    screen->view()->setFrame(view()->bounds());
  }
}

void KSCheckItemHomeViewController::viewDidLoad() {
  KSEdgePanAbleViewController::viewDidLoad();
  UIViewViewDraw::drawCommonBackGroundColor(*view());
  switchViewToItemCheckType(currentType_);
}

// Leaves only the menu on view when the type has no screen. It does not update currentType_; the
// caller keeps the two in step.
void KSCheckItemHomeViewController::switchViewToItemCheckType(long type) {
  const auto menuView = dropMenuVC()->view();
  // Walks a copy, because removeFromSuperview changes the list of subviews during the loop.
  for (const auto& sub : std::vector<kit::ViewPtr>(view()->subviews()))
    if (sub != menuView) sub->removeFromSuperview();
  currentCheckViewController_ = nullptr;
  currentCheckViewController_ = checkViewControllerForType(type);
  if (currentCheckViewController_) {
    currentCheckViewController_->didMoveToParentViewController(this);
    view()->addSubview(currentCheckViewController_->view());
  }
  // The screen's view was added last and would otherwise cover the menu.
  view()->bringSubviewToFront(menuView);
}

// An item without a whole-number type is ignored. With type 0 on view, picking type 6 stores 6 and
// shows blood glucose; picking 6 again returns early, so the screen is not taken out and put back.
void KSCheckItemHomeViewController::switchViewForPickedItem(const kit::Value& item) {
  const kit::Value* type = kit::find(item, kMenuItemIndexKey);
  if (!type || !type->is_number_integer()) return;
  const long picked = type->get<long>();
  // Relies on currentType_ naming the screen on view: if it were changed without a switch, picking
  // that type would do nothing.
  if (picked == currentType_) return;
  currentType_ = picked;
  switchViewToItemCheckType(picked);
}

void KSCheckItemHomeViewController::viewWillAppear(bool animated) {
  KSEdgePanAbleViewController::viewWillAppear(animated);
  KSDataHelper::sharedInstance()->guideControlModel()->showGuidePageForClass(className(), [](bool) {});
}

// A missing key means a new visit: the menu opens and the key is stored, so appearing again before
// the key is removed leaves the menu shut. The key contains the app version, so one left by
// another version has no effect.
void KSCheckItemHomeViewController::viewDidAppear(bool animated) {
  KSEdgePanAbleViewController::viewDidAppear(animated);
  const std::string key = loadForFirstTimeKey();
  auto defaults = kit::UserDefaults::standardUserDefaults();
  if (defaults->objectForKey(key).is_null()) {
    dropMenuVC()->openDropMenu();
    defaults->setObject(true, key);
    defaults->synchronize();
  }
}

// Removing the key ends the visit, and the next appearance opens the menu again. The sign-in flag
// can still be read here because the check screen clears it only when it next appears. A screen
// not derived from KSCheckItemsBaseViewController makes the cast null and counts as an ordinary
// leave.
void KSCheckItemHomeViewController::viewWillDisappear(bool animated) {
  KSEdgePanAbleViewController::viewWillDisappear(animated);
  auto shown = std::dynamic_pointer_cast<KSCheckItemsBaseViewController>(currentCheckViewController_);
  // Back from a sign-in that the check screen asked for, the menu stays shut.
  if (shown && shown->didPresentedLoginViewController()) return;
  auto defaults = kit::UserDefaults::standardUserDefaults();
  defaults->removeObjectForKey(loadForFirstTimeKey());
  defaults->synchronize();
}

// The check screens' views lie inside this view, so this also ends editing in their text fields.
void KSCheckItemHomeViewController::touchesBegan(const kit::Touches& touches) {
  (void)touches;
  view()->endEditing(true);
}

// The colour is drawn when the view loads, and the home screen keeps this controller, so switching
// items does not change it.
void KSMultiFunCheckViewController::viewDidLoad() {
  kit::ViewController::viewDidLoad();
  setTitle("多功能检测");
  view()->setBackgroundColor(UIColorAddition::flatRandomColor());
}
