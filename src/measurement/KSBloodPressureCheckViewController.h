#pragma once
// Blood pressure (item type 0), from the monitor or typed by hand: "开始"
// tells a connected monitor to measure, the reading fills the fields with
// the phone's time and lands on the grade chart, "提交" passes the login
// gate and posts the record ("xy"), then shows its advice.
#include <memory>

#include "instruments/KSBloodPressureCheckAccessory.h"
#include "kit/views/text_field.h"
#include "measurement/BloodPressureIndicateView.h"
#include "measurement/KSCheckItemsBaseViewController.h"
#include "records/KSBloodPressureDataModel.h"
#include "ui/KSDateTimePickTextField.h"
#include "ui/NumericalInputTextField.h"

class KSBloodPressureCheckViewController : public KSCheckItemsBaseViewController, public kit::TextFieldDelegate {
 public:
  KSBloodPressureCheckViewController() = default;

  kit::ViewPtr valueIndicatorView() override { return bloodPressureIndicateView(); }
  std::shared_ptr<KSBluetoothCheckAccessory> coreCheckDevice() override { return bloodPressureCheckModel(); }
  std::optional<long> dataInputItemType() const override { return 0; }

  const std::shared_ptr<BloodPressureIndicateView>& bloodPressureIndicateView();
  const std::shared_ptr<KSBloodPressureCheckAccessory>& bloodPressureCheckModel();
  const std::shared_ptr<KSBloodPressureDataModel>& bloodPressureDataModel();
  const std::shared_ptr<NumericalInputTextField>& systolicPressureTextField() const {
    return systolicPressureTextField_;
  }
  const std::shared_ptr<NumericalInputTextField>& diastolicPressureTextField() const {
    return diastolicPressureTextField_;
  }
  const std::shared_ptr<NumericalInputTextField>& pulseTextField() const { return pulseTextField_; }
  const std::shared_ptr<KSDateTimePickTextField>& dateTextField() const { return dateTextField_; }

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;

  // Moves the chart to the typed reading when both values are in its limits.
  void textFieldDidEndEditing(kit::TextField& field) override;
  void chartFromFields();
  void startButtonDidTouchUpInsideAction(kit::Control& sender) override;
  bool isValidToSubmitForTips(bool showTips);
  void startConnectToBlueToothDeviceWithDiscoveringResult(DiscoveringResultBlock block) override;
  std::string enteredReading() override;
  void submitData();

 private:
  // From 开始 until the measurement it started ends (its reading, an error,
  // a stop or the connection's change): a start command is on its way.
  bool measurementStarting_ = false;
  void layoutCheckDataArea();
  std::weak_ptr<KSBloodPressureCheckViewController> weakSelf() { return weakAs<KSBloodPressureCheckViewController>(); }
  // Fields emptied and the chart reset for a new measurement (main thread).
  void clearForMeasurement();
  void readingArrived(const kit::OptError& error, const std::string& systolic, const std::string& diastolic,
                      const std::string& pulse, kit::Date received, const std::shared_ptr<kit::BLEPeripheral>& from);

  std::shared_ptr<KSBloodPressureCheckAccessory> bloodPressureCheckModel_;
  std::shared_ptr<KSBloodPressureDataModel> bloodPressureDataModel_;
  std::shared_ptr<NumericalInputTextField> systolicPressureTextField_, diastolicPressureTextField_, pulseTextField_;
  std::shared_ptr<KSDateTimePickTextField> dateTextField_;
  std::shared_ptr<BloodPressureIndicateView> bloodPressureIndicateView_;
};
