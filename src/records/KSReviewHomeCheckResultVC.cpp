/*
 * Builds the history home: a type menu with seven review screens stacked over its lower part, of
 * which the chosen one is in front. The factory stores the starting type, loadView sets up the
 * menu, its observer and the screens, and viewDidLoad brings the starting screen forward. Later
 * choices travel from the menu's observer to changeReviewTypeToIndex, which looks up the screen,
 * notifies it and reorders the views. No screen is removed on a switch, so each keeps its state.
 */
#include "records/KSReviewHomeCheckResultVC.h"

#include "core/KSDataHelper.h"
#include "core/KSViewGuidePageControlModel.h"
#include "kit/controllers/nib.h"
#include "kit/views/animation.h"
#include "records/KSBloodGlucoseReviewViewController.h"
#include "records/KSBloodPressureReviewViewController.h"
#include "records/KSBodyCompositionReviewViewController.h"
#include "records/KSStepCounterReviewViewController.h"
#include "records/KSTemperatureReviewViewController.h"
#include "ui/KSMenuItem.h"

// The type has to be stored before the view loads, because the menu's preselection and viewDidLoad
// both read it.
std::shared_ptr<KSReviewHomeCheckResultVC> KSReviewHomeCheckResultVC::initWithItemReviewType(KSHealthCheckType type) {
  auto home = std::make_shared<KSReviewHomeCheckResultVC>();
  home->currentType_ = type;
  return home;
}

std::shared_ptr<KSReviewHomeCheckResultVC> KSReviewHomeCheckResultVC::initWithDefaultReviewType() {
  return initWithItemReviewType(kKSHealthCheckTypeBloodPressure);
}

KSReviewHomeCheckResultVC::~KSReviewHomeCheckResultVC() {
  // A home destroyed before loadView ran has no token, and perhaps no menu, hence both tests.
  // Removing the observer matters when something else keeps the menu alive longer than the home.
  if (topScrollMenuController_ && menuObservation_)
    topScrollMenuController_->removeCurrentSeletedTypeObserver(*menuObservation_);
}

// A null value means the list has not been built yet; afterwards the same array is returned.
const kit::Value& KSReviewHomeCheckResultVC::reviewTypeTitles() {
  if (!reviewTypeTitles_.is_null()) return reviewTypeTitles_;
  static const std::pair<KSHealthCheckType, const char*> kItems[] = {
      {kKSHealthCheckTypeBloodPressure, "血压"}, {kKSHealthCheckTypeECG, "心电"},
      {kKSHealthCheckTypeTemperature, "体温"},   {kKSHealthCheckTypeBloodGlucose, "血糖"},
      {kKSHealthCheckTypeBloodOxygen, "血氧"},   {kKSHealthCheckTypeWeightStature, "体质"},
      {kKSHealthCheckTypeStepCounter, "计步器"},
  };
  reviewTypeTitles_ = kit::Value::array();
  // The array order is the menu order. Each item carries the type's own value rather than its row
  // number, so the observer can pass a reported type straight to changeReviewTypeToIndex.
  for (const auto& [type, title] : kItems)
    reviewTypeTitles_.push_back(kit::Value{{kMenuItemIndexKey, type}, {kMenuItemTextKey, title}});
  return reviewTypeTitles_;
}

const std::shared_ptr<ScrollMenuViewController>& KSReviewHomeCheckResultVC::topScrollMenuController() {
  if (topScrollMenuController_) return topScrollMenuController_;
  topScrollMenuController_ = ScrollMenuViewController::init();
  topScrollMenuController_->setMenuItemSources(reviewTypeTitles());
  // The starting type is set while the menu is being made, before loadView attaches its observer.
  topScrollMenuController_->setCurrentSeletedType(currentType_);
  return topScrollMenuController_;
}

// --- Review screens ---

std::shared_ptr<KSHealthReviewBaseViewController> KSReviewHomeCheckResultVC::reviewOfRegisteredClass(
    const char* className) {
  // Three cases end in the plain base screen: the name is not registered, the registry makes
  // nothing, or the made object is not a review screen. The caller therefore never gets null.
  auto& registry = kit::ClassRegistry::shared();
  std::shared_ptr<KSHealthReviewBaseViewController> review;
  if (registry.hasClass(className))
    review = std::dynamic_pointer_cast<KSHealthReviewBaseViewController>(registry.make(className));
  return review ? review : std::make_shared<KSHealthReviewBaseViewController>();
}

const std::shared_ptr<KSBloodGlucoseReviewViewController>& KSReviewHomeCheckResultVC::bloodGlucoseReviewVC() {
  if (!bloodGlucoseReviewVC_) bloodGlucoseReviewVC_ = std::make_shared<KSBloodGlucoseReviewViewController>();
  return bloodGlucoseReviewVC_;
}

const std::shared_ptr<KSBloodPressureReviewViewController>& KSReviewHomeCheckResultVC::bloodPressureReviewVC() {
  if (!bloodPressureReviewVC_) bloodPressureReviewVC_ = std::make_shared<KSBloodPressureReviewViewController>();
  return bloodPressureReviewVC_;
}

const std::shared_ptr<KSTemperatureReviewViewController>& KSReviewHomeCheckResultVC::temperatureReviewVC() {
  if (!temperatureReviewVC_) temperatureReviewVC_ = std::make_shared<KSTemperatureReviewViewController>();
  return temperatureReviewVC_;
}

const std::shared_ptr<KSBodyCompositionReviewViewController>& KSReviewHomeCheckResultVC::bodyCompositionReviewVC() {
  if (!bodyCompositionReviewVC_) bodyCompositionReviewVC_ = std::make_shared<KSBodyCompositionReviewViewController>();
  return bodyCompositionReviewVC_;
}

const std::shared_ptr<KSStepCounterReviewViewController>& KSReviewHomeCheckResultVC::stepCounterReviewVC() {
  if (!stepCounterReviewVC_) stepCounterReviewVC_ = std::make_shared<KSStepCounterReviewViewController>();
  return stepCounterReviewVC_;
}

// The fallback is cached like a real screen, so a class registered after this first call is not
// picked up by the same home.
const std::shared_ptr<KSHealthReviewBaseViewController>& KSReviewHomeCheckResultVC::ecgWaveReviewVC() {
  if (!ecgWaveReviewVC_) ecgWaveReviewVC_ = reviewOfRegisteredClass(kECGReviewClassName);
  return ecgWaveReviewVC_;
}

const std::shared_ptr<KSHealthReviewBaseViewController>& KSReviewHomeCheckResultVC::bloodOxygenVC() {
  if (!bloodOxygenVC_) bloodOxygenVC_ = reviewOfRegisteredClass(kBloodOxygenReviewClassName);
  return bloodOxygenVC_;
}

// Callers must check for null, which stands for any type outside the seven. The concrete headers
// are included above because converting these pointers to the base pointer needs the complete
// classes.
std::shared_ptr<KSHealthReviewBaseViewController> KSReviewHomeCheckResultVC::reviewViewControllerForType(
    KSHealthCheckType type) {
  switch (type) {
    case kKSHealthCheckTypeBloodPressure: return bloodPressureReviewVC();
    case kKSHealthCheckTypeECG: return ecgWaveReviewVC();
    case kKSHealthCheckTypeTemperature: return temperatureReviewVC();
    case kKSHealthCheckTypeBloodGlucose: return bloodGlucoseReviewVC();
    case kKSHealthCheckTypeBloodOxygen: return bloodOxygenVC();
    case kKSHealthCheckTypeWeightStature: return bodyCompositionReviewVC();
    case kKSHealthCheckTypeStepCounter: return stepCounterReviewVC();
    default: return nullptr;
  }
}

// --- Life cycle ---

void KSReviewHomeCheckResultVC::loadView() {
  KSEdgePanAbleViewController::loadView();
  view()->setAutoresizingMask(kit::ViewAutoresizingFlexibleWidth | kit::ViewAutoresizingFlexibleHeight);
  setTitle("健康历史");
  const auto& menu = topScrollMenuController();
  addChildViewController(menu);
  menu->didMoveToParentViewController(this);
  // The menu's view takes the whole area, not just its 44-point strip; the review screens added
  // later cover everything below the strip.
  menu->view()->setFrame(view()->bounds());
  view()->addSubview(menu->view());
  // The menu also sets its type again while it loads and appears; only a
  // change of type is the member's choice.
  std::weak_ptr<KSReviewHomeCheckResultVC> weak = weakAs<KSReviewHomeCheckResultVC>();
  // The home owns the menu, and the menu holds this callback. A strong capture would close that
  // circle and keep the home's destructor from running.
  menuObservation_ = menu->observeCurrentSeletedType([weak](long newType, long oldType) {
    if (newType == oldType) return;
    if (auto self = weak.lock()) self->changeReviewTypeToIndex(newType);
  });
  // This stays after the menu's addSubview, so that the screens lie above the menu's view.
  addAllChildViewControllers();
}

void KSReviewHomeCheckResultVC::viewDidLoad() {
  KSEdgePanAbleViewController::viewDidLoad();
  view()->setBackgroundColor(kit::Color::whiteColor());
  // Without this call the blood oxygen screen would stay in front whatever the starting type,
  // since it is added last.
  changeReviewTypeToIndex(currentType_);
}

void KSReviewHomeCheckResultVC::viewWillAppear(bool animated) {
  KSEdgePanAbleViewController::viewWillAppear(animated);
  KSDataHelper::sharedInstance()->guideControlModel()->showGuidePageForClass("KSReviewHomeCheckResultVC", [](bool) {});
}

// Asks every getter for its screen, so all seven exist from here on and later lookups return these
// same objects.
void KSReviewHomeCheckResultVC::addAllChildViewControllers() {
  const std::shared_ptr<KSHealthReviewBaseViewController> reviews[] = {
      bloodGlucoseReviewVC(), bloodPressureReviewVC(), temperatureReviewVC(), bodyCompositionReviewVC(),
      stepCounterReviewVC(),  ecgWaveReviewVC(),       bloodOxygenVC(),
  };
  for (const auto& review : reviews) {
    addChildViewController(review);
    const auto& reviewView = review->view();
    kit::Rect frame = reviewView->frame();
    // In a home 667 high, a screen starts at y 44 and is 623 high. Its width stays as its own view
    // had it.
    reviewView->setFrame({0, kMenuHeight, frame.width(), view()->frame().height() - kMenuHeight});
    view()->addSubview(reviewView);
    // Only the "will move" notice is sent here. The "did move" notice is kept for
    // changeReviewTypeToIndex, where it tells a screen that it has been chosen; sending it here
    // would notify all seven at once.
    review->willMoveToParentViewController(this);
  }
}

// Runs for the starting type and again for every change in the menu, so a screen gets the "did
// move" notice each time it is chosen, not just once. A type without a screen leaves the order as
// it is, though the transition is still added.
void KSReviewHomeCheckResultVC::changeReviewTypeToIndex(KSHealthCheckType type) {
  auto review = reviewViewControllerForType(type);
  if (review) review->didMoveToParentViewController(this);
  auto transition = kit::Transition::make(kTransitionFromTop, kChangeDuration);
  transition->setRemovedOnCompletion(true);
  if (review) view()->bringSubviewToFront(review->view());
  // The transition goes on the home's own layer, not on the chosen screen's, and is added after
  // the reordering.
  view()->layer()->addAnimation(transition, kChangeAnimationKey);
}
