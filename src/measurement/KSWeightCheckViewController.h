#pragma once
// Weight and body composition (item type 9): the body-composition scale,
// asked with a fixed profile and the member's stature, returns the weight
// and six body-composition values; or the member picks a weight. The BMI
// from the weight and the member's stature is shown as a number and on the
// BMI chart, and "提交" posts one record ("tcf") and shows its advice.
// Without a stature nothing is posted: the member is sent to complete the
// profile.
#include <memory>
#include <string>

#include "instruments/KSBodyStatusCheckAccessory.h"
#include "kit/controllers/nib.h"
#include "kit/views/label.h"
#include "kit/views/text_field.h"
#include "measurement/BMIIndicatorView.h"
#include "measurement/KSCheckItemsBaseViewController.h"
#include "measurement/KSCheckScreenSupport.h"
#include "records/KSWeightStatureDataModel.h"
#include "ui/KSDateTimePickTextField.h"
#include "ui/NumericalInputTextField.h"

// The six body-composition values, the first object of the nib
// "KSBodyCompositionResource". Its labels start empty: an unmeasured value
// is posted as empty text.
class KSBodyCompositionView : public kit::View, public kit::NibConnectable {
 public:
  KSBodyCompositionView();
  std::shared_ptr<kit::Label> BMRLabel() const { return BMRLabel_.lock(); }
  std::shared_ptr<kit::Label> fatRateLabel() const { return fatRateLabel_.lock(); }
  std::shared_ptr<kit::Label> boneWeightLabel() const { return boneWeightLabel_.lock(); }
  std::shared_ptr<kit::Label> muscleWeightLabel() const { return muscleWeightLabel_.lock(); }
  std::shared_ptr<kit::Label> innerFatLevelLabel() const { return innerFatLevelLabel_.lock(); }
  std::shared_ptr<kit::Label> waterRateLabel() const { return waterRateLabel_.lock(); }

 private:
  std::weak_ptr<kit::Label> BMRLabel_, fatRateLabel_, boneWeightLabel_, muscleWeightLabel_, innerFatLevelLabel_,
      waterRateLabel_;
};

class KSWeightCheckViewController : public KSCheckItemsBaseViewController, public kit::TextFieldDelegate {
 public:
  // The profile the scale is asked with, whoever the member is.
  static constexpr uint8_t kGender = 1, kUserGroup = 3, kSportLevel = 2, kAge = 25, kMeasureType = 1;

  KSWeightCheckViewController() = default;

  kit::ViewPtr valueIndicatorView() override { return bmiIndicatorView(); }
  std::shared_ptr<KSBluetoothCheckAccessory> coreCheckDevice() override { return bodyCheckAccessory(); }
  std::optional<long> dataInputItemType() const override { return 9; }

  const std::shared_ptr<KSBodyStatusCheckAccessory>& bodyCheckAccessory();
  const std::shared_ptr<BMIIndicatorView>& bmiIndicatorView();
  const std::shared_ptr<KSWeightStatureDataModel>& weightStatureDataModel();
  const std::shared_ptr<KSBodyCompositionView>& bodyCompositionView();
  const std::shared_ptr<NumericalInputTextField>& weigthTextField() const { return weigthTextField_; }
  const std::shared_ptr<NumericalInputTextField>& BMITextField() const { return BMITextField_; }
  const std::shared_ptr<KSDateTimePickTextField>& dateTextField() const { return dateTextField_; }

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  // Signed out: the login gate; signed in: the BMI from the weight.
  void textFieldDidEndEditing(kit::TextField& field) override;
  void didEndEditing();
  // Fills the views from the scale's result received then, then as at the
  // end of editing.
  // `from`: the scale it came from; none: the connected one.
  void pasteDataOntoViewWithSource(const kit::Value& result, kit::Date received = kit::Date::now(),
                                   const std::shared_ptr<kit::BLEPeripheral>& from = nullptr);
  bool isValidToSubmitForTips(bool showTips);
  void startConnectToBlueToothDeviceWithDiscoveringResult(DiscoveringResultBlock block) override;
  void startButtonDidTouchUpInsideAction(kit::Control& sender) override;
  std::string enteredReading() override;
  void submitData();

 private:
  void layoutCheckDataArea();
  std::weak_ptr<KSWeightCheckViewController> weakSelf() { return weakAs<KSWeightCheckViewController>(); }
  // The BMI of the weight field and the member's stature, when both are usable.
  void updateBMIWithMemberStature();
  static double memberStature();
  // Stops (true) after sending a signed-out member to the login.
  bool askToSignInFirst();
  void connectionChanged(bool connected);
  // No reading drawn: weight, BMI and the six body-composition values go.
  void clearDrawnReading();
  void scaleAnswered(const kit::Value& result, const kit::OptError& error, kit::Date received,
                     const std::shared_ptr<kit::BLEPeripheral>& from);
  void askToCompleteProfile();
  // What "提交" was pressed on, as shown then.
  struct Shown {
    std::string weight, bmi, BMR, fatRate, waterRate, innerFatLevel, boneWeight, muscleWeight, time;
  };
  void postRecord(const Shown& shown, const KSCheckScreen::PressedReading& pressed);

  std::shared_ptr<KSBodyStatusCheckAccessory> bodyCheckAccessory_;
  std::shared_ptr<NumericalInputTextField> weigthTextField_, BMITextField_;
  std::shared_ptr<KSDateTimePickTextField> dateTextField_;
  std::shared_ptr<BMIIndicatorView> bmiIndicatorView_;
  std::shared_ptr<KSWeightStatureDataModel> weightStatureDataModel_;
  std::shared_ptr<KSBodyCompositionView> bodyCompositionView_;
};
