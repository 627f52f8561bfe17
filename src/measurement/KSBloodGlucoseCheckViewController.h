#pragma once
// Blood glucose (item type 6), from the meter or typed: the value in
// mmol/L, the measuring period and the time; the value lands on the range
// chart in its period's row, and "提交" posts the record ("xt" with the
// period's code) and shows its advice.
#include <memory>

#include "instruments/KSBloodGlucoseCheckAccessory.h"
#include "kit/views/text_field.h"
#include "measurement/BloodGlucoseIndicatorView.h"
#include "measurement/KSCheckItemsBaseViewController.h"
#include "records/KSBloodGlucoseDataModel.h"
#include "ui/KSDateTimePickTextField.h"
#include "ui/NumericalInputTextField.h"
#include "ui/PickerTextField.h"

class KSBloodGlucoseCheckViewController : public KSCheckItemsBaseViewController, public kit::TextFieldDelegate {
 public:
  KSBloodGlucoseCheckViewController() = default;

  kit::ViewPtr valueIndicatorView() override { return glucoseView(); }
  std::shared_ptr<KSBluetoothCheckAccessory> coreCheckDevice() override { return bloodGlucoseCheckDevice(); }
  std::optional<long> dataInputItemType() const override { return 6; }

  const std::shared_ptr<BloodGlucoseIndicatorView>& glucoseView();
  const std::shared_ptr<KSBloodGlucoseCheckAccessory>& bloodGlucoseCheckDevice();
  const std::shared_ptr<KSBloodGlucoseDataModel>& bloodGlucoseDataModel();
  const std::shared_ptr<NumericalInputTextField>& resultTextField() const { return resultTextField_; }
  const std::shared_ptr<PickerTextField>& measureTypeTextField() const { return measureTypeTextField_; }
  const std::shared_ptr<KSDateTimePickTextField>& dateTextField() const { return dateTextField_; }

  void loadView() override;
  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;

  // Places the value on the chart when it is at least 0.2, its integer part
  // at most 50, and a period is chosen.
  void textFieldDidEndEditing(kit::TextField& field) override;
  void chartFromFields();
  bool isValidToSubmitForTips(bool showTips);
  void startConnectToBlueToothDeviceWithDiscoveringResult(DiscoveringResultBlock block) override;
  void startButtonDidTouchUpInsideAction(kit::Control& sender) override;
  void submitData();
  // Said in the message strip, as the meter's own errors are.
  void instrumentSentNothingReadable() override;
  // Another instrument's connection: the meter's value is no longer shown.
  void instrumentReadingWasDropped() override;
  std::string enteredReading() override;

 private:
  void layoutDataInputArea();
  // No value shown: nor its time, nor a record's advice.
  void clearReading();
  std::weak_ptr<KSBloodGlucoseCheckViewController> weakSelf() { return weakAs<KSBloodGlucoseCheckViewController>(); }
  void valueArrived(const kit::OptError& error, double glucose, kit::Date received,
                    const std::shared_ptr<kit::BLEPeripheral>& from);

  std::shared_ptr<KSBloodGlucoseCheckAccessory> bloodGlucoseCheckDevice_;
  std::shared_ptr<NumericalInputTextField> resultTextField_;
  std::shared_ptr<PickerTextField> measureTypeTextField_;
  std::shared_ptr<KSDateTimePickTextField> dateTextField_;
  std::shared_ptr<KSBloodGlucoseDataModel> bloodGlucoseDataModel_;
  std::shared_ptr<BloodGlucoseIndicatorView> glucoseView_;
};
