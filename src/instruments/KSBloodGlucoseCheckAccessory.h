#pragma once
// Glucose meters of three families, told apart by name: "SJM.EPG" and
// "SPPLE" only send frames; "finltop" is sent a start command and answers
// to its check frames. Each glucose value (mmol/L) reaches finishedBlock on
// the central's queue.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "instruments/KSBluetoothCheckAccessory.h"

class KSBloodGlucoseCheckAccessory : public KSBluetoothCheckAccessory {
 public:
  // Error and second value are always empty; the glucose is in mmol/L.
  using FinishedBlock = std::function<void(const kit::OptError& error, const kit::Value& second, double glucose)>;

  static constexpr double kStartCommandDelay = 0.3;

  void startDiscoveringBloodGlucoseServices(const std::optional<std::vector<std::string>>& serviceUUIDs,
                                            FinishedBlock measureFinishedBlock,
                                            const DidStartDiscoveringResultBlock& didStartDiscoveringResultBlock);

  // Frame handling by the meter's name, on the central's queue.
  void updateBloodGlucoseValueForCharacteristic(const std::shared_ptr<kit::BLEPeripheral>& peripheral,
                                                const kit::Bytes& value, const std::string& peripheralName);
  static bool checkoutByteDataValidity(const kit::Bytes& bytes, const std::string& peripheralName);
  // The glucose value of a recognised frame; nothing for any other frame,
  // and nothing for an "SPPLE" frame, whose value offset is not known.
  static std::optional<double> handleReceivedDataBytes(const uint8_t* bytes, size_t length,
                                                       const std::string& peripheralName);

  FinishedBlock finishedBlock() const;
  std::shared_ptr<kit::BLECharacteristic> readCharacteristic() const;
  kit::Bytes receivedDataContainer() const;

  const KSInstrumentFamily* instrumentFamily() const override {
    return &KSInstrumentFamilies::of(KSInstrumentFamilyKind::bloodGlucose);
  }

  // KSBLECentralManagerDelegate
  void centralManagerDidConnectPeripheral(kit::BLECentral& central,
                                          const std::shared_ptr<kit::BLEPeripheral>& peripheral) override;
  void peripheralDidDiscoverServices(const std::shared_ptr<kit::BLEPeripheral>& peripheral,
                                     const kit::OptError& error) override;
  void peripheralDidDiscoverCharacteristicsForService(const std::shared_ptr<kit::BLEPeripheral>& peripheral,
                                                      const std::shared_ptr<kit::BLEService>& service,
                                                      const kit::OptError& error) override;
  void peripheralDidUpdateNotificationStateForCharacteristic(
      const std::shared_ptr<kit::BLEPeripheral>& peripheral,
      const std::shared_ptr<kit::BLECharacteristic>& characteristic, const kit::OptError& error) override;
  void peripheralDidUpdateValueForCharacteristic(const std::shared_ptr<kit::BLEPeripheral>& peripheral,
                                                 const std::shared_ptr<kit::BLECharacteristic>& characteristic,
                                                 const kit::OptError& error) override;

 private:
  void writeStartCommand();

  kit::Bytes receivedDataContainer_;
  std::shared_ptr<kit::BLECharacteristic> readCharacteristic_;
  FinishedBlock finishedBlock_;
};
