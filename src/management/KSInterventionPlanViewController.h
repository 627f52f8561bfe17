#pragma once
// "干预计划": the current week's plan page on first showing, and any year
// or week plan chosen from the drop-down menu that the home's title opens.
#include <functional>
#include <memory>

#include "core/KSEdgePanAbleViewController.h"
#include "management/KSInterventionPlanMenuVC.h"
#include "management/KSInterventionPlanReviewVC.h"

class KSInterventionPlanViewController : public KSEdgePanAbleViewController {
 public:
  const std::shared_ptr<KSInterventionWeekPlanReviewVC>& weekReviewVC();
  const std::shared_ptr<KSInterventionYearPlanReviewVC>& yearReviewVC();
  const std::shared_ptr<KSInterventionPlanMenuVC>& menuVC();

  void viewDidLoad() override;
  // The tab became current: the current week is shown the first time only.
  void didMoveToParentViewController(kit::ViewController* parent) override;
  void changeChildViewControllerToYearPlan(const KSInterventionYearPlanModelPtr& plan);
  void changeChildViewControllerToWeekPlan(const KSInterventionWeekPlanModelPtr& plan);
  void addChildViewControllers();
  // YES opens the menu, NO closes it.
  void openDropMenuWithFlag(bool open);
  // Called on the main queue when the menu's plan list could not be fetched;
  // the screen holding this one resets its title's indicator.
  std::function<void()> planListFailed;

 private:
  void bringToFrontWithTransition(const kit::ViewPtr& page);

  std::shared_ptr<KSInterventionWeekPlanReviewVC> weekReviewVC_;
  std::shared_ptr<KSInterventionYearPlanReviewVC> yearReviewVC_;
  std::shared_ptr<KSInterventionPlanMenuVC> menuVC_;
};
