/*
 * Hosts the year page, the week page and the menu as three stacked child views and switches
 * between them by changing their order, not by adding and removing them. A choice in the menu sets
 * the model on the matching page, calls that page's didMoveToParentViewController to show or fetch
 * it, and brings its view to the front. The current week is loaded when the screen first gets a
 * parent.
 */
#include "management/KSInterventionPlanViewController.h"

#include "kit/runtime/run_loop.h"
#include "kit/runtime/thread_check.h"
#include "kit/views/animation.h"

const std::shared_ptr<KSInterventionWeekPlanReviewVC>& KSInterventionPlanViewController::weekReviewVC() {
  if (!weekReviewVC_) weekReviewVC_ = std::make_shared<KSInterventionWeekPlanReviewVC>();
  return weekReviewVC_;
}

const std::shared_ptr<KSInterventionYearPlanReviewVC>& KSInterventionPlanViewController::yearReviewVC() {
  if (!yearReviewVC_) yearReviewVC_ = std::make_shared<KSInterventionYearPlanReviewVC>();
  return yearReviewVC_;
}

const std::shared_ptr<KSInterventionPlanMenuVC>& KSInterventionPlanViewController::menuVC() {
  if (!menuVC_) menuVC_ = std::make_shared<KSInterventionPlanMenuVC>();
  return menuVC_;
}

void KSInterventionPlanViewController::viewDidLoad() {
  KSEdgePanAbleViewController::viewDidLoad();
  view()->setBackgroundColor(kit::Color::whiteColor());
  addChildViewControllers();
  // This screen owns the menu and the menu owns these blocks, so a strong capture would keep both
  // alive for good.
  auto weakSelf = weakAs<KSInterventionPlanViewController>();
  menuVC()->didSelectedWeekPlan = [weakSelf](const KSInterventionWeekPlanModelPtr& plan) {
    if (auto self = weakSelf.lock()) self->changeChildViewControllerToWeekPlan(plan);
  };
  menuVC()->didSelectedYearPlan = [weakSelf](const KSInterventionYearPlanModelPtr& plan) {
    if (auto self = weakSelf.lock()) self->changeChildViewControllerToYearPlan(plan);
  };
}

void KSInterventionPlanViewController::addChildViewControllers() {
  // The order sets the stacking: the year page lies at the bottom, the menu above it and the week
  // page on top, covering both at the start. The loop does not call the children's
  // didMoveToParentViewController, which for the menu means opening its panel.
  const kit::ViewControllerPtr children[] = {yearReviewVC(), menuVC(), weekReviewVC()};
  for (const auto& child : children) {
    addChildViewController(child);
    child->willMoveToParentViewController(this);
    view()->addSubview(child->view());
    child->view()->setFrame(view()->frame());
    child->view()->setAutoresizingMask(kit::ViewAutoresizingFlexibleWidth | kit::ViewAutoresizingFlexibleHeight);
  }
}

void KSInterventionPlanViewController::didMoveToParentViewController(kit::ViewController* parent) {
  KSEdgePanAbleViewController::didMoveToParentViewController(parent);
  if (!parent) return;
  // Any model already set, the current week's or one picked from the menu, is kept when the screen
  // moves to a parent again. The new model must be set before the next call, which returns without
  // one.
  if (!weekReviewVC()->weekPlanModel()) {
    weekReviewVC()->setWeekPlanModel(std::make_shared<KSInterventionWeekPlanModel>());
    weekReviewVC()->startShowCurrentWeekOfYearPlan();
  }
}

void KSInterventionPlanViewController::bringToFrontWithTransition(const kit::ViewPtr& page) {
  auto transition = kit::Transition::make("fromTop", 0.15);
  transition->setRemovedOnCompletion(true);
  view()->bringSubviewToFront(page);
  // The animation goes on this screen's own layer, not the page's, because it is the order of this
  // view's subviews that changes.
  view()->layer()->addAnimation(transition, "Change");
}

void KSInterventionPlanViewController::changeChildViewControllerToYearPlan(const KSInterventionYearPlanModelPtr& plan) {
  // The model has to come first: the call below reads the page from it and would otherwise show
  // the previous plan.
  yearReviewVC()->setYearPlanModel(plan);
  yearReviewVC()->didMoveToParentViewController(this);
  bringToFrontWithTransition(yearReviewVC()->view());
}

void KSInterventionPlanViewController::changeChildViewControllerToWeekPlan(const KSInterventionWeekPlanModelPtr& plan) {
  // Replaces the current week's model too; from then on the page uses the identifier from the plan
  // list.
  weekReviewVC()->setWeekPlanModel(plan);
  weekReviewVC()->didMoveToParentViewController(this);
  bringToFrontWithTransition(weekReviewVC()->view());
}

void KSInterventionPlanViewController::openDropMenuWithFlag(bool open) {
  std::weak_ptr<KSInterventionPlanViewController> weakPlan = weakAs<KSInterventionPlanViewController>();
  // Set before the menu opens, since opening may start the list fetch that reports through this
  // block. planListFailed is called from a later main-queue turn, and only if the screen still
  // exists by then.
  menuVC()->faildWhenFetchPlanList = [weakPlan] {
    kit::dispatchMain([weakPlan] {
      KS_ASSERT_MAIN_QUEUE();
      auto plan = weakPlan.lock();
      if (plan && plan->planListFailed) plan->planListFailed();
    });
  };
  if (open) {
    // This call is what opens the panel. The view must then come to the front, as a page may be
    // covering it.
    menuVC()->didMoveToParentViewController(this);
    view()->bringSubviewToFront(menuVC()->view());
    return;
  }
  auto weakSelf = weakAs<KSInterventionPlanViewController>();
  menuVC()->hiddenMenuWithCompletionHandler([weakSelf](bool finished) {
    // The menu's view is as large as the screen, so it goes behind the pages once hidden. An
    // unfinished hide leaves it where it is.
    if (!finished) return;
    kit::dispatchMain([weakSelf] {
      if (auto self = weakSelf.lock()) self->view()->sendSubviewToBack(self->menuVC()->view());
    });
  });
}
