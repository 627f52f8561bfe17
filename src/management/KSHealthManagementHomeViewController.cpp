/*
 * Holds four tab screens above a bar of buttons and brings the chosen one to the front, with a
 * title view whose arrow opens the plan tab's drop menu. Button tags, the tab table and the child
 * order share one index from 0 to 3. A touch marks its button and then changes the child, which
 * also updates the title and its arrow. A tap on the title turns the arrow and passes the new
 * state to the plan tab; a failed plan list turns it back. Screens and bar are made on first use
 * and kept.
 */
#include "management/KSHealthManagementHomeViewController.h"

#include <cmath>
#include <mutex>

#include "kit/graphics/font.h"
#include "kit/views/animation.h"
#include "kit/views/gesture.h"
#include "kit/views/layout_constraint.h"
#include "management/KSInterventionMethodViewController.h"
#include "management/KSInterventionPlanViewController.h"
#include "management/KSRiskEvaluationMenuViewController.h"
#include "ui/KSMainScreen.h"
#include "ui/UIView+ViewDraw.h"

namespace {

struct Tab {
  const char* title;
  const char* normalImage;
  const char* selectedImage;
};
// The position in this table is the tab's index, so its order must match childAt and
// addAllChildViewController; index 1 is also the one tab that shows the title's arrow.
constexpr Tab kTabs[KSHealthManagementHomeViewController::kTabCount] = {
    {"风险评估", "risk_evaluation_tab_n", "risk_evaluation_tab_s"},
    {"干预计划", "intervention_plan_tab_n", "intervention_plan_tab_s"},
    {"干预过程", "intervention_method_tab_n", "intervention_method_tab_s"},
    {"效果评估", "effect_evaluation_tab_n", "effect_evaluation_tab_s"},
};

}  // namespace

// ---- title view ----

KSHealthManagementNavTitleView::KSHealthManagementNavTitleView() {
  bindOutlet("indicatorView", indicatorView_);
  bindOutlet("titleLabel", titleLabel_);
  bindAction("titleViewTapped:", [this](kit::Object* sender) { titleViewTapped(sender); });
}

void KSHealthManagementNavTitleView::registerClass() {
  static std::once_flag once;
  // The name is registered once per process, however many homes are made.
  std::call_once(once, [] {
    kit::ClassRegistry::shared().registerClass<KSHealthManagementNavTitleView>("KSHealthManagementNavTitleView");
  });
}

void KSHealthManagementNavTitleView::awakeFromNib() {
  isOpening_ = false;
  isAnimating_ = false;
  // A tap anywhere on the title sends titleViewTapped:.
  auto weakSelf = weakAs<KSHealthManagementNavTitleView>();
  // The view owns the recognizer, so the handler holds the view weakly to avoid a cycle.
  addGestureRecognizer(std::make_shared<kit::TapGestureRecognizer>([weakSelf](kit::GestureRecognizer&) {
    if (auto self = weakSelf.lock()) self->titleViewTapped(self.get());
  }));
}

void KSHealthManagementNavTitleView::setHiddenIndicator(bool hidden) {
  auto indicator = indicatorView();
  if (indicator) {
    // Showing has to unhide first, or the fade to 1 would run on a hidden view. Hiding works the
    // other way round: it fades to 0 and sets the flag when the animation has ended.
    if (!hidden) indicator->setHidden(false);
    std::weak_ptr<kit::ImageView> weakIndicator = indicator;
    kit::View::animateWithDuration(
        kIndicatorFade, [indicator, hidden] { indicator->setAlpha(hidden ? 0 : 1); },
        [weakIndicator, hidden](bool) {
          if (auto i = weakIndicator.lock()) i->setHidden(hidden);
        });
  }
  // Without the arrow the title takes no taps, so the drop menu can't be opened from another tab.
  setUserInteractionEnabled(!hidden);
  setNeedsLayout();
}

void KSHealthManagementNavTitleView::turnIndicator(bool open, double duration) {
  auto indicator = indicatorView();
  isAnimating_ = true;
  auto weakSelf = weakAs<KSHealthManagementNavTitleView>();
  if (!indicator) {
    // Without an indicator no animation runs whose end could clear the flag, and titleViewTapped
    // would ignore every later tap.
    isAnimating_ = false;
  } else {
    kit::View::animateWithDuration(
        duration,
        [indicator, open] {
          // Open is half a turn (pi), closed is the untransformed picture.
          indicator->setTransform(open ? kit::AffineTransform::makeRotation(M_PI) : kit::AffineTransform::identity());
        },
        [weakSelf](bool) {
          if (auto self = weakSelf.lock()) self->isAnimating_ = false;
        });
  }
  // The state changes at once, not at the end of the turn, so titleViewTapped can pass the new
  // value on right after this call.
  isOpening_ = open;
}

void KSHealthManagementNavTitleView::titleViewTapped(kit::Object*) {
  // Taps during a turn are dropped. Otherwise a tap on a closed title sets isOpening_ to true and
  // reports true, and the next one reports false.
  if (isAnimating_) return;
  if (isOpening_) turnIndicator(false, kCloseTurn);
  else turnIndicator(true, kOpenTurn);
  if (didTappedOnTitleView) didTappedOnTitleView(isOpening_);
}

// Turns the arrow back without calling didTappedOnTitleView, so the plan tab isn't told to close a
// menu in return.
void KSHealthManagementNavTitleView::resetIndicatorRotation() {
  if (isOpening_) turnIndicator(false, kCloseTurn);
}

// ---- the home ----

void KSHealthManagementHomeViewController::registerClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    kit::ClassRegistry::shared().registerClass<KSHealthManagementHomeViewController>(
        "KSHealthManagementHomeViewController");
  });
}

const std::shared_ptr<KSHealthManagementNavTitleView>& KSHealthManagementHomeViewController::navTitleView() {
  if (!navTitleView_) {
    // The class must be registered before the nib is loaded, since the nib refers to it by name.
    KSHealthManagementNavTitleView::registerClass();
    kit::OptError error;
    auto contents = kit::NibLoader::loadNibNamed("KSHealthManagementNavTitleView", shared_from_this(), &error);
    if (contents && !contents->topLevelObjects.empty())
      navTitleView_ = std::dynamic_pointer_cast<KSHealthManagementNavTitleView>(contents->topLevelObjects.front());
    if (!navTitleView_) {
      std::fprintf(stderr, "management: KSHealthManagementNavTitleView: %s\n",
                   error ? error->failureReason.c_str() : "the first object is no title view");
      // Callers use the result without a null check, so a plain title view stands in when loading
      // fails. It has no outlets from a nib, which is why indicator and label are checked before
      // use.
      navTitleView_ = std::make_shared<KSHealthManagementNavTitleView>();
    }
  }
  return navTitleView_;
}

// Made on first use, whether or not the home's view is loaded; later calls return the same screen,
// so state handed to it early is kept.
const std::shared_ptr<KSEffectEvaluationViewController>& KSHealthManagementHomeViewController::effectEvaluationVC() {
  if (!effectEvaluationVC_) effectEvaluationVC_ = std::make_shared<KSEffectEvaluationViewController>();
  return effectEvaluationVC_;
}

const std::shared_ptr<KSInterventionMethodViewController>&
KSHealthManagementHomeViewController::interventionMethodVC() {
  if (!interventionMethodVC_) interventionMethodVC_ = std::make_shared<KSInterventionMethodViewController>();
  return interventionMethodVC_;
}

const std::shared_ptr<KSInterventionPlanViewController>& KSHealthManagementHomeViewController::interventionPlanVC() {
  if (!interventionPlanVC_) {
    interventionPlanVC_ = std::make_shared<KSInterventionPlanViewController>();
    // The home is held weakly: a popped home and its tabs go away.
    std::weak_ptr<KSHealthManagementHomeViewController> weakHome = weakAs<KSHealthManagementHomeViewController>();
    // When the list fails, the arrow must not go on showing an open menu.
    interventionPlanVC_->planListFailed = [weakHome] {
      if (auto home = weakHome.lock()) home->navTitleView()->resetIndicatorRotation();
    };
  }
  return interventionPlanVC_;
}

const std::shared_ptr<KSRiskEvaluationViewController>& KSHealthManagementHomeViewController::riskEvaluationVC() {
  if (!riskEvaluationVC_) riskEvaluationVC_ = std::make_shared<KSRiskEvaluationViewController>();
  return riskEvaluationVC_;
}

const std::shared_ptr<kit::ImageView>& KSHealthManagementHomeViewController::tabBarView() {
  if (tabBarView_) return tabBarView_;
  auto background = kit::Image::imageNamed("tab_bg");
  tabBarView_ =
      std::make_shared<kit::ImageView>(background ? background->resizableImageWithCapInsets({1, 1, 1, 1}) : nullptr);
  tabBarView_->setFrame({});
  // loadView places the bar with constraints, so its empty frame must not count as a layout of its
  // own.
  tabBarView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  tabBarView_->setUserInteractionEnabled(true);
  // Four tabs share the screen's width: at 320 points each is 80 wide, and they start at 0, 80,
  // 160 and 240.
  const double width = KSMainScreen::width() * 0.25;
  auto self = sharedAs<KSHealthManagementHomeViewController>();
  auto weakSelf = weakAs<KSHealthManagementHomeViewController>();
  std::vector<std::shared_ptr<kit::Button>> buttons;
  for (int i = 0; i < kTabCount; ++i) {
    auto button = UIViewViewDraw::buttonWithOriginNoramlImageName(
        {i * width, 0}, self, kTabs[i].title,
        [weakSelf](kit::Control& sender) {
          if (auto home = weakSelf.lock()) home->tabBarButtonTouchUpInsideAction(sender);
        },
        kTabs[i].normalImage, kTabs[i].selectedImage, "", [](const std::shared_ptr<kit::Button>&) {});
    button->setFrame({i * width, 0, width, kTabBarHeight});
    button->titleLabel()->setFont(kit::Font::systemFontOfSize(13));
    // The insets below are worked out from the sizes of picture and title, which are known only
    // after a layout with the final font.
    button->layoutIfNeeded();
    // The picture above the title.
    const kit::Size image = button->imageView() ? button->imageView()->bounds().size : kit::Size{};
    const kit::Size title = button->titleLabel()->bounds().size;
    // Negative insets move the title left and down by the picture's size, and the picture up and
    // right by the title's. A 24 by 24 picture and a 52 by 16 title give the title left -24 and
    // bottom -24, and the picture top -16 and right -52; the 20 and -5 are fixed adjustments.
    button->setTitleEdgeInsets({0, -image.width, -image.height, 0});
    button->setImageEdgeInsets({-title.height, 20, -5, -title.width});
    // The divisor is a floating-point number on purpose: 72 / 255 in integers would be 0.
    button->setTitleColor(kit::Color::white(72 / 255.0), kit::ControlStateNormal);
    button->setTitleColor(kit::Color::rgba(94 / 255.0, 168 / 255.0, 74 / 255.0), kit::ControlStateSelected);
    button->setTag(i);
    buttons.push_back(button);
    tabBarView_->addSubview(button);
  }
  // Stored only when every button is ready; changeChildViewToIndex takes an empty list to mean
  // that the bar has yet to be made.
  tabBarButtons_ = std::move(buttons);
  return tabBarView_;
}

void KSHealthManagementHomeViewController::loadView() {
  KSEdgePanAbleViewController::loadView();
  view()->setBackgroundColor(kit::Color::whiteColor());
  auto bar = tabBarView();
  view()->addSubview(bar);
  using kit::LayoutAttribute;
  using kit::LayoutConstraint;
  const auto equal = kit::LayoutRelation::Equal;
  view()->addConstraints({
      LayoutConstraint::constraintWithItem(bar, LayoutAttribute::CenterX, equal, view(), LayoutAttribute::CenterX, 1,
                                           0),
      LayoutConstraint::constraintWithItem(bar, LayoutAttribute::Bottom, equal, view(), LayoutAttribute::Bottom, 1, 0),
      LayoutConstraint::constraintWithItem(bar, LayoutAttribute::Width, equal, view(), LayoutAttribute::Width, 1, 0),
      LayoutConstraint::constraintWithItem(bar, LayoutAttribute::Height, equal, nullptr,
                                           LayoutAttribute::NotAnAttribute, 1, kTabBarHeight),
  });
  addAllChildViewController();
}

// Loads the views of all four tabs at once, not when each is first shown. Their order here follows
// the tab table.
void KSHealthManagementHomeViewController::addAllChildViewController() {
  const kit::ViewControllerPtr children[] = {riskEvaluationVC(), interventionPlanVC(), interventionMethodVC(),
                                             effectEvaluationVC()};
  for (const auto& child : children) {
    addChildViewController(child);
    child->willMoveToParentViewController(this);
    view()->addSubview(child->view());
    child->view()->setFrame({0, 0, view()->bounds().width(), view()->bounds().height() - kTabBarHeight});
    // The tabs keep clear of the bar when the home's view takes its final size.
    child->view()->setAutoresizingMask(kit::ViewAutoresizingFlexibleWidth | kit::ViewAutoresizingFlexibleHeight);
    // Nothing of a tab spills over the bar.
    child->view()->setClipsToBounds(true);
  }
}

void KSHealthManagementHomeViewController::viewDidLoad() {
  KSEdgePanAbleViewController::viewDidLoad();
  changeChildViewToIndex(0);
  navigationItem()->setTitleView(navTitleView());
  auto weakSelf = weakAs<KSHealthManagementHomeViewController>();
  // The title view belongs to the home, so the home is held weakly. The flag is the state after
  // the tap: true opens the menu, false closes it.
  navTitleView()->didTappedOnTitleView = [weakSelf](bool isOpening) {
    if (auto self = weakSelf.lock()) self->interventionPlanVC()->openDropMenuWithFlag(isOpening);
  };
}

void KSHealthManagementHomeViewController::viewWillAppear(bool animated) {
  KSEdgePanAbleViewController::viewWillAppear(animated);
  // The bar's constraints place it before the first frame.
  view()->layoutIfNeeded();
}

void KSHealthManagementHomeViewController::viewDidAppear(bool animated) {
  KSEdgePanAbleViewController::viewDidAppear(animated);
  view()->layoutIfNeeded();
}

// Keeps the values and hands them to the process tab, which is made now if need be. The visible
// tab does not change here.
void KSHealthManagementHomeViewController::apnsIntercentionMenthodOnDate(const std::optional<kit::Date>& date,
                                                                         const std::optional<std::string>& processId) {
  apnsDate_ = date;
  apnsProcessId_ = processId;
  interventionMethodVC()->apnsIntercentionMenthodOnDate(date, processId);
}

// Any index other than 0 to 2 gives the last tab, so the caller has to check the range first.
kit::ViewControllerPtr KSHealthManagementHomeViewController::childAt(long index) {
  switch (index) {
    case 0: return riskEvaluationVC();
    case 1: return interventionPlanVC();
    case 2: return interventionMethodVC();
    default: return effectEvaluationVC();
  }
}

void KSHealthManagementHomeViewController::changeChildViewToIndex(long index) {
  if (index < 0 || index >= kTabCount) return;
  // Made with the tab bar, which asks for the view (and so runs viewDidLoad,
  // whose own call selects no button) first.
  if (tabBarButtons_.empty() && !makingTabBar_) {
    // Example: a call with 2 before the view exists loads the view, whose viewDidLoad calls this
    // again with 0. The flag keeps that inner call from marking button 0; then the outer call goes
    // on and marks button 2, so just one is selected.
    makingTabBar_ = true;
    view();
    tabBarView();
    makingTabBar_ = false;
  }
  currentChildIndex_ = index;
  // This only marks the new button; on a touch, the handler has already cleared the others.
  if (!makingTabBar_ && static_cast<size_t>(index) < tabBarButtons_.size())
    tabBarButtons_[static_cast<size_t>(index)]->setSelected(true);
  auto child = childAt(index);
  navTitleView()->setHiddenIndicator(index != 1);
  if (auto label = navTitleView()->titleLabel()) label->setText(kTabs[index].title);
  // Sent on each change, not just when the child is added, so a tab can react to being shown
  // again.
  child->didMoveToParentViewController(this);
  // The child now lies above the other tabs and the bar; its frame ends where the bar begins, so
  // the buttons stay visible.
  view()->bringSubviewToFront(child->view());
  auto transition = kit::Transition::make("fromTop", 0.15);
  transition->setRemovedOnCompletion(true);
  view()->layer()->addAnimation(transition, "Change");
}

void KSHealthManagementHomeViewController::tabBarButtonTouchUpInsideAction(kit::Control& sender) {
  // A touch on the current tab stops here, so there is no second transition and the child is not
  // notified again.
  if (sender.isSelected()) return;
  // Selection is settled by comparing addresses, which leaves the touched button as the single
  // selected one before the child changes.
  for (const auto& button : tabBarButtons_) button->setSelected(button.get() == &sender);
  changeChildViewToIndex(sender.tag());
}
