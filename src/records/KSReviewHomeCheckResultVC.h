#pragma once
// The health history ("健康历史"): a scrolling menu of the seven reviewable
// measurement types on top and all seven review screens below it as child
// screens, the chosen type's in front. It does no server work itself: a
// review screen loads its own records when it is brought to the front with
// an empty list, and every screen keeps its records while the home lives.
#include <memory>

#include "core/KSEdgePanAbleViewController.h"
#include "kit/foundation/observable.h"
#include "kit/foundation/value.h"
#include "records/KSHealthCheckType.h"
#include "records/KSHealthReviewBaseViewController.h"
#include "ui/ScrollMenuViewController.h"

class KSBloodGlucoseReviewViewController;
class KSBloodPressureReviewViewController;
class KSTemperatureReviewViewController;
class KSBodyCompositionReviewViewController;
class KSStepCounterReviewViewController;

class KSReviewHomeCheckResultVC : public KSEdgePanAbleViewController {
 public:
  static constexpr double kMenuHeight = 44;
  static constexpr double kChangeDuration = 0.15;
  static constexpr const char* kChangeAnimationKey = "Change";
  // The platform's from-top value, given as the transition's type.
  static constexpr const char* kTransitionFromTop = "fromTop";
  // The classes the oxygen-saturation and ECG reviews register under; until
  // they do, their slots hold a plain review base screen that loads nothing.
  static constexpr const char* kECGReviewClassName = "KSECGWaveReviewViewController";
  static constexpr const char* kBloodOxygenReviewClassName = "KSBloodOxygenReviewVC";

  // The home showing `type` first.
  static std::shared_ptr<KSReviewHomeCheckResultVC> initWithItemReviewType(KSHealthCheckType type);
  // Blood pressure first.
  static std::shared_ptr<KSReviewHomeCheckResultVC> initWithDefaultReviewType();
  static std::shared_ptr<KSReviewHomeCheckResultVC> init() { return initWithDefaultReviewType(); }
  ~KSReviewHomeCheckResultVC() override;

  KSHealthCheckType currentType() const { return currentType_; }
  const std::shared_ptr<ScrollMenuViewController>& topScrollMenuController();
  // The menu's items: {kMenuItemIndexKey: type, kMenuItemTextKey: title}.
  const kit::Value& reviewTypeTitles();

  // The review screens, each made on first use and kept.
  const std::shared_ptr<KSBloodGlucoseReviewViewController>& bloodGlucoseReviewVC();
  const std::shared_ptr<KSBloodPressureReviewViewController>& bloodPressureReviewVC();
  const std::shared_ptr<KSTemperatureReviewViewController>& temperatureReviewVC();
  const std::shared_ptr<KSBodyCompositionReviewViewController>& bodyCompositionReviewVC();
  const std::shared_ptr<KSStepCounterReviewViewController>& stepCounterReviewVC();
  const std::shared_ptr<KSHealthReviewBaseViewController>& ecgWaveReviewVC();
  const std::shared_ptr<KSHealthReviewBaseViewController>& bloodOxygenVC();
  // The review screen of a type; none for a type without one.
  std::shared_ptr<KSHealthReviewBaseViewController> reviewViewControllerForType(KSHealthCheckType type);

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void addAllChildViewControllers();
  // Brings the type's review screen to the front (which may load its records).
  void changeReviewTypeToIndex(KSHealthCheckType type);

 private:
  static std::shared_ptr<KSHealthReviewBaseViewController> reviewOfRegisteredClass(const char* className);

  KSHealthCheckType currentType_ = kKSHealthCheckTypeBloodPressure;
  std::shared_ptr<ScrollMenuViewController> topScrollMenuController_;
  std::optional<kit::ObserverToken> menuObservation_;
  kit::Value reviewTypeTitles_;
  std::shared_ptr<KSBloodGlucoseReviewViewController> bloodGlucoseReviewVC_;
  std::shared_ptr<KSBloodPressureReviewViewController> bloodPressureReviewVC_;
  std::shared_ptr<KSTemperatureReviewViewController> temperatureReviewVC_;
  std::shared_ptr<KSBodyCompositionReviewViewController> bodyCompositionReviewVC_;
  std::shared_ptr<KSStepCounterReviewViewController> stepCounterReviewVC_;
  std::shared_ptr<KSHealthReviewBaseViewController> ecgWaveReviewVC_;
  std::shared_ptr<KSHealthReviewBaseViewController> bloodOxygenVC_;
};
