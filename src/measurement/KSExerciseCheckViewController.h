#pragma once
// The pedometer screen (item type 10): the member presses start, walks and
// presses again to submit one step record. While counting it shows the
// elapsed time on the start button, steps, calories and distance, and the
// start time; a "锁屏" item lays the slide-to-unlock overlay over the window,
// which dims the display and keeps it awake. Distance comes from a 90 cm
// step, calories from the member's weight (20 to 200 kg), which is read
// from the newest body record or asked for.
//
// For the base it is a screen without instrument: the connection panel
// stays hidden and the manual-entry layout applies. The start button's
// phase is its inner button's tag: 101 ready, 102 counted at least once.
#include <memory>
#include <optional>
#include <string>

#include "instruments/KSStepCouner.h"
#include "kit/controllers/alert_view.h"
#include "kit/controllers/bar_button_item.h"
#include "kit/foundation/notification_center.h"
#include "kit/views/text_field.h"
#include "measurement/KSCheckItemsBaseViewController.h"
#include "measurement/LockLabelView.h"
#include "records/KSStepCounterDataModel.h"
#include "records/KSWeightStatureDataModel.h"
#include "ui/KSDateTimePickTextField.h"

class KSExerciseCheckViewController : public KSCheckItemsBaseViewController, public kit::AlertViewDelegate {
 public:
  // The step counter is no Bluetooth instrument: nothing connected is wrong.
  bool acceptsAnyInstrument() const override { return true; }
  static constexpr long kStartTag = 101;
  static constexpr long kCountingTag = 102;
  static constexpr double kStepDistance = 90.0;
  static constexpr double kLockedBrightness = 0.1;
  static constexpr double kUnlockSeconds = 0.25;
  static constexpr double kLowestWeight = 20;
  static constexpr double kHighestWeight = 200;
  static constexpr const char* kLockItemTitle = "锁屏";
  static constexpr const char* kWeightAlertTitle = "请输入体重(20~200kg)";
  static constexpr const char* kCounterFailedTitle = "计步器启动失败";

  static void registerClass();

  KSExerciseCheckViewController();
  ~KSExerciseCheckViewController() override;

  // --- Parts ---
  const std::shared_ptr<kit::TextField>& stepCountTextField() const { return stepCountTextField_; }
  const std::shared_ptr<kit::TextField>& caloryCountTextField() const { return caloryCountTextField_; }
  const std::shared_ptr<kit::TextField>& distanceCountTextField() const { return distanceCountTextField_; }
  const std::shared_ptr<KSDateTimePickTextField>& dateTextField() const { return dateTextField_; }
  std::shared_ptr<KSStepCouner> stepCounter() const { return KSStepCouner::sharedInstance(); }
  double stepDistance() const { return stepDistance_; }
  double totalElapsedTime() const { return totalElapsedTime_; }
  const std::shared_ptr<KSWeightStatureDataModel>& lastestWeightFetcher();
  const std::shared_ptr<KSStepCounterDataModel>& stepCounterDataModel();
  const std::string& weight() const { return weight_; }
  void setWeight(std::string weight) { weight_ = std::move(weight); }
  // The overlay, from the nib "LockScreenViewResource", hidden until locked.
  const std::shared_ptr<KSLockScreenView>& lockScreenView();
  // The display brightness read when the view was loaded.
  double orignalBrightness() const { return orignalBrightness_; }

  void configureSubViews();
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  void applicationWillResignActive(const kit::Notification& notification);
  void applicationDidBecomeActive(const kit::Notification& notification);
  void lockScreenButtonAction();
  void cancelLockScreenBlockAction();

  // The weight alert.
  bool alertViewShouldEnableFirstOtherButton(kit::AlertView& alert) override;
  void alertViewClickedButtonAtIndex(kit::AlertView& alert, long index) override;
  void requireForInputWeigh();

  void resetStepCounterWithZero(bool clearFields);
  void fetchLastestWeightData();
  void updateTextOnBoardWithStepCount(long steps, double elapsedTime);
  bool isValidToSubmitForTips(bool showTips);
  void startButtonDidTouchUpInsideAction(kit::Control& sender) override;
  static std::string attributeStringForTotalTimeWithTimeElapedCount(double seconds);
  // A weight text as a number of kilograms the screen counts with: only
  // within 20 to 200 kg.
  static std::optional<double> weightInRange(const std::string& text);

  // The weight alert on screen, if any.
  std::shared_ptr<kit::AlertView> weightAlert() const { return weightAlert_.lock(); }

 private:
  void stepCounterDidReport(long steps, double seconds, const kit::OptError& error);
  void submit();
  void showMessage(const std::string& text);
  // The navigation item of the container showing this screen (its own when
  // shown straight in a navigation controller).
  std::shared_ptr<kit::NavigationItem> containerNavigationItem();
  std::weak_ptr<KSExerciseCheckViewController> weakSelf();

  std::shared_ptr<kit::TextField> stepCountTextField_, caloryCountTextField_, distanceCountTextField_;
  std::shared_ptr<KSDateTimePickTextField> dateTextField_;
  double stepDistance_ = 0;
  double totalElapsedTime_ = 0;
  std::shared_ptr<KSWeightStatureDataModel> lastestWeightFetcher_;
  std::shared_ptr<KSStepCounterDataModel> stepCounterDataModel_;
  std::string weight_;
  std::shared_ptr<KSLockScreenView> lockScreenView_;
  double orignalBrightness_ = 0;
  std::weak_ptr<kit::AlertView> weightAlert_;
  bool counterAlertShown_ = false;
  std::shared_ptr<kit::BarButtonItem> lockItem_;
};
