#pragma once
// Oxygen saturation (item type 7), always from the pulse oximeter: after
// the handshake the oximeter streams readings; the latest SpO2, pulse and
// time are shown, and every reading's low bytes are kept in three series of
// equal length, all posted as one record ("xo") with its advice.
#include <memory>
#include <string>

#include "instruments/KSBloodOxygenCheckAccessory.h"
#include "kit/foundation/bytes.h"
#include "kit/views/text_field.h"
#include "measurement/BloodOxygenIndicatorView.h"
#include "measurement/KSCheckItemsBaseViewController.h"
#include "records/KSBloodOxygenDataModel.h"
#include "ui/KSDateTimePickTextField.h"
#include "ui/KSNoneCallOutMenuTextField.h"

class KSBloodOxygenCheckViewController : public KSCheckItemsBaseViewController, public kit::TextFieldDelegate {
 public:
  KSBloodOxygenCheckViewController() = default;

  kit::ViewPtr valueIndicatorView() override { return bloodOxygenView(); }
  std::shared_ptr<KSBluetoothCheckAccessory> coreCheckDevice() override { return bloodOxygenCheckDevice(); }

  const std::shared_ptr<BloodOxygenIndicatorView>& bloodOxygenView();
  const std::shared_ptr<KSBloodOxygenCheckAccessory>& bloodOxygenCheckDevice();
  const std::shared_ptr<KSBloodOxygenDataModel>& bloodOxygenDataModel();
  const std::shared_ptr<KSNoneCallOutMenuTextField>& oxygenTextField() const { return oxygenTextField_; }
  const std::shared_ptr<KSNoneCallOutMenuTextField>& pulseTextField() const { return pulseTextField_; }
  const std::shared_ptr<KSDateTimePickTextField>& dateTextField() const { return dateTextField_; }
  // The series of this connection, one byte a reading (main thread).
  const kit::Bytes& oxygenValueSubmitData() const { return oxygenValueSubmitData_; }
  const kit::Bytes& pulseSubmitData() const { return pulseSubmitData_; }
  const kit::Bytes& piValueSubmitData() const { return piValueSubmitData_; }
  // When the series began (the handshake, or the first reading after a
  // store), cleared by a successful submission. The record takes the time
  // shown, its latest reading's.
  const std::string& measureTime() const { return measureTime_; }

  void loadView() override;
  void viewDidLoad() override;

  void resetSubmitData();
  void appendSubmitDataWithPivalue(long piValue, long pulseValue, long oxygenValue);
  bool isValidToSubmitForTips(bool showTips);
  void startConnectToBlueToothDeviceWithDiscoveringResult(DiscoveringResultBlock block) override;
  void startButtonDidTouchUpInsideAction(kit::Control& sender) override;
  void submitData();
  // Said in the message strip, as the oximeter's own errors are.
  void instrumentSentNothingReadable() override;
  bool instrumentStreamsReadings() const override { return true; }

 private:
  void layoutDataInputArea();
  std::weak_ptr<KSBloodOxygenCheckViewController> weakSelf() { return weakAs<KSBloodOxygenCheckViewController>(); }
  void connectionChanged(bool connected);
  void readingArrived(const kit::OptError& error, long oxygen, long pulse, long piValue, kit::Date received,
                      const std::shared_ptr<kit::BLEPeripheral>& from);

  std::shared_ptr<KSBloodOxygenCheckAccessory> bloodOxygenCheckDevice_;
  std::shared_ptr<KSBloodOxygenDataModel> bloodOxygenDataModel_;
  std::shared_ptr<KSDateTimePickTextField> dateTextField_;
  std::shared_ptr<KSNoneCallOutMenuTextField> oxygenTextField_, pulseTextField_;
  std::shared_ptr<BloodOxygenIndicatorView> bloodOxygenView_;
  // The values "提交" was pressed on.
  struct Readings {
    kit::Bytes oxygen, pulse, pi;
    std::string time;
  };
  // The stored readings leave the lists; those that came in since stay.
  void forgetStored(const Readings& stored);

  kit::Bytes pulseSubmitData_, piValueSubmitData_, oxygenValueSubmitData_;
  std::string measureTime_;
};
