#pragma once
// The health-management home: four tabs behind a custom tab bar (0 "风险评估",
// 1 "干预计划", 2 "干预过程", 3 "效果评估"), each a child screen that lives as
// long as the home, and a navigation title naming the tab in front. On the
// plan tab the title is also the switch of the plan menu.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/KSEdgePanAbleViewController.h"
#include "kit/controllers/nib.h"
#include "kit/foundation/date.h"
#include "kit/views/button.h"
#include "kit/views/image_view.h"
#include "kit/views/label.h"

class KSInterventionMethodViewController;
class KSInterventionPlanViewController;
class KSEffectEvaluationViewController;
class KSRiskEvaluationViewController;

// The title with a drop-down arrow, from the nib of the same name. A tap
// turns the arrow (open) or back (closed) and reports the new state.
class KSHealthManagementNavTitleView : public kit::View, public kit::NibConnectable {
 public:
  static constexpr double kIndicatorFade = 0.25;
  static constexpr double kOpenTurn = 0.3;
  static constexpr double kCloseTurn = 0.2;

  KSHealthManagementNavTitleView();
  static void registerClass();

  std::shared_ptr<kit::ImageView> indicatorView() const { return indicatorView_.lock(); }
  std::shared_ptr<kit::Label> titleLabel() const { return titleLabel_.lock(); }
  std::function<void(bool isOpening)> didTappedOnTitleView;
  bool isAnimating() const { return isAnimating_; }
  bool isOpening() const { return isOpening_; }

  void awakeFromNib() override;
  // Hides (fading out) or shows the arrow; the title takes taps only while it shows.
  void setHiddenIndicator(bool hidden);
  // Turns the arrow back without telling the block.
  void resetIndicatorRotation();
  void titleViewTapped(kit::Object* sender);

 private:
  void turnIndicator(bool open, double duration);
  std::weak_ptr<kit::ImageView> indicatorView_;
  std::weak_ptr<kit::Label> titleLabel_;
  bool isAnimating_ = false;
  bool isOpening_ = false;
};

class KSHealthManagementHomeViewController : public KSEdgePanAbleViewController {
 public:
  static constexpr double kTabBarHeight = 49;
  static constexpr int kTabCount = 4;
  // Makes the class known to the registry by name (the health-check home
  // and the program make it that way). Safe to call more than once.
  static void registerClass();

  const std::shared_ptr<KSHealthManagementNavTitleView>& navTitleView();
  const std::shared_ptr<KSEffectEvaluationViewController>& effectEvaluationVC();
  const std::shared_ptr<KSInterventionMethodViewController>& interventionMethodVC();
  const std::shared_ptr<KSInterventionPlanViewController>& interventionPlanVC();
  const std::shared_ptr<KSRiskEvaluationViewController>& riskEvaluationVC();
  const std::shared_ptr<kit::ImageView>& tabBarView();
  const std::vector<std::shared_ptr<kit::Button>>& tabBarButtons() const { return tabBarButtons_; }

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;

  // The day and process of a "process" notification, for the process tab.
  void apnsIntercentionMenthodOnDate(const std::optional<kit::Date>& date, const std::optional<std::string>& processId);
  const std::optional<kit::Date>& apnsDate() const { return apnsDate_; }
  const std::optional<std::string>& apnsProcessId() const { return apnsProcessId_; }
  void addAllChildViewController();
  // Shows tab 0 to 3 (others are ignored).
  void changeChildViewToIndex(long index);
  long currentChildIndex() const { return currentChildIndex_; }
  void tabBarButtonTouchUpInsideAction(kit::Control& sender);

 private:
  kit::ViewControllerPtr childAt(long index);

  std::shared_ptr<KSHealthManagementNavTitleView> navTitleView_;
  std::shared_ptr<kit::ImageView> tabBarView_;
  std::vector<std::shared_ptr<kit::Button>> tabBarButtons_;
  std::shared_ptr<KSEffectEvaluationViewController> effectEvaluationVC_;
  std::shared_ptr<KSInterventionMethodViewController> interventionMethodVC_;
  std::shared_ptr<KSInterventionPlanViewController> interventionPlanVC_;
  std::shared_ptr<KSRiskEvaluationViewController> riskEvaluationVC_;
  long currentChildIndex_ = 0;
  bool makingTabBar_ = false;
  std::optional<kit::Date> apnsDate_;
  std::optional<std::string> apnsProcessId_;
};
