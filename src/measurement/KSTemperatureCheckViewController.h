#pragma once
// Body temperature (item type 2), from the thermometer or typed: a reading
// arrives by itself once the thermometer is connected (or on "开始", polled
// every 0.3 s), fills the field with the phone's time and moves the band
// chart; "提交" posts the record ("tw") and shows its advice. A reading in
// the thermometer's mode 1 is not a body temperature and is dropped.
#include <memory>
#include <string>

#include "instruments/KSTemperatureCheckAccessory.h"
#include "kit/views/text_field.h"
#include "measurement/KSCheckItemsBaseViewController.h"
#include "measurement/TemperatureIndicatorView.h"
#include "records/KSTemperatureDataModel.h"
#include "ui/KSDateTimePickTextField.h"
#include "ui/NumericalInputTextField.h"

class KSTemperatureCheckViewController : public KSCheckItemsBaseViewController, public kit::TextFieldDelegate {
 public:
  static constexpr const char* kWrongModeMessage = "请将测量模式改为体温模式！";

  KSTemperatureCheckViewController() = default;

  kit::ViewPtr valueIndicatorView() override { return temperatureIndicatoreView(); }
  std::shared_ptr<KSBluetoothCheckAccessory> coreCheckDevice() override { return tempratureCheckAccessory(); }
  std::optional<long> dataInputItemType() const override { return 2; }

  const std::shared_ptr<KSTemperatureCheckAccessory>& tempratureCheckAccessory();
  const std::shared_ptr<TemperatureIndicatorView>& temperatureIndicatoreView();
  const std::shared_ptr<KSTemperatureDataModel>& temperatureDataModel();
  const std::shared_ptr<NumericalInputTextField>& temperatureTextField() const { return temperatureTextField_; }
  const std::shared_ptr<KSDateTimePickTextField>& dateTextField() const { return dateTextField_; }

  void loadView() override;
  void viewDidLoad() override;

  // Moves the chart when the field holds 30 to 45 ℃ ("HI" and "LO" count 0).
  void textFieldDidEndEditing(kit::TextField& field) override;
  void chartFromField();
  bool isValidToSubmitForTips(bool showTips);
  void startConnectToBlueToothDeviceWithDiscoveringResult(DiscoveringResultBlock block) override;
  void startButtonDidTouchUpInsideAction(kit::Control& sender) override;
  void submitData();
  // The alert of a measurement that finds nothing to read.
  void instrumentSentNothingReadable() override;
  std::string enteredReading() override;
  void showSubmitMessage(const std::string& text) override;

 private:
  void layoutCheckDataArea();
  std::weak_ptr<KSTemperatureCheckViewController> weakSelf() { return weakAs<KSTemperatureCheckViewController>(); }
  KSTemperatureCheckAccessory::FetchResultBlock readingHandler();
  void readingArrived(long mode, const std::string& text, kit::Date received,
                      const std::shared_ptr<kit::BLEPeripheral>& from);
  void connectionChanged(bool connected);
  // 开始 asked the thermometer for a measurement, and no reading came since.
  bool measurementAsked_ = false;

  std::shared_ptr<KSTemperatureCheckAccessory> tempratureCheckAccessory_;
  std::shared_ptr<NumericalInputTextField> temperatureTextField_;
  std::shared_ptr<KSDateTimePickTextField> dateTextField_;
  std::shared_ptr<TemperatureIndicatorView> temperatureIndicatoreView_;
  std::shared_ptr<KSTemperatureDataModel> temperatureDataModel_;
};
