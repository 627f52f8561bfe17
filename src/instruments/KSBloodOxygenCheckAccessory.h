#pragma once
// The "POD" fingertip pulse oximeter: handshake, ready command, then
// measurement frames (oxygen saturation, pulse rate, a third value), every
// frame and command closed by its CRC-8/MAXIM.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "instruments/KSBluetoothCheckAccessory.h"

class KSBloodOxygenCheckAccessory : public KSBluetoothCheckAccessory {
 public:
  // Error and second value are always empty.
  using MeasureResultBlock = std::function<void(const kit::OptError& error, const kit::Value& second,
                                                long oxygenSaturation, long pulseRate, long third)>;
  using HandshakeCallBackBlock = std::function<void(const kit::OptError& error)>;

  static const kit::Bytes& handshakeCommand();
  static const kit::Bytes& readyCommand();

  void startDiscoveringBloodOxygenServices(const std::optional<std::vector<std::string>>& serviceUUIDs,
                                           MeasureResultBlock measureFinishedBlock,
                                           const DidStartDiscoveringResultBlock& didStartDiscoveringResultBlock);
  // Writes the handshake; the block hears the answer once. Without a
  // connected oximeter it hears the "not connected" error at once.
  void startHandshakeWithFinishedBlock(HandshakeCallBackBlock block);
  void readyForReceiveData();

  static bool isCRC8ValidatePassedForData(const kit::Bytes& data);
  void updateBloodGlucoseValueForCharacteristic(const kit::Bytes& value);

  std::shared_ptr<kit::BLECharacteristic> writeableCharacter() const;
  MeasureResultBlock measureResultBlock() const;
  HandshakeCallBackBlock handshakeCallBackBlock() const;

  const KSInstrumentFamily* instrumentFamily() const override {
    return &KSInstrumentFamilies::of(KSInstrumentFamilyKind::bloodOxygen);
  }

  // KSBLECentralManagerDelegate
  void centralManagerDidConnectPeripheral(kit::BLECentral& central,
                                          const std::shared_ptr<kit::BLEPeripheral>& peripheral) override;
  void peripheralDidDiscoverServices(const std::shared_ptr<kit::BLEPeripheral>& peripheral,
                                     const kit::OptError& error) override;
  void peripheralDidDiscoverCharacteristicsForService(const std::shared_ptr<kit::BLEPeripheral>& peripheral,
                                                      const std::shared_ptr<kit::BLEService>& service,
                                                      const kit::OptError& error) override;
  void peripheralDidUpdateValueForCharacteristic(const std::shared_ptr<kit::BLEPeripheral>& peripheral,
                                                 const std::shared_ptr<kit::BLECharacteristic>& characteristic,
                                                 const kit::OptError& error) override;
  void peripheralDidWriteValueForCharacteristic(const std::shared_ptr<kit::BLEPeripheral>& peripheral,
                                                const std::shared_ptr<kit::BLECharacteristic>& characteristic,
                                                const kit::OptError& error) override;

 private:
  // The current peripheral and FFB2, when both are there.
  std::shared_ptr<kit::BLEPeripheral> writablePeripheral();
  void handshakeAnswered(const kit::OptError& error);

  std::shared_ptr<kit::BLECharacteristic> writeableCharacter_;
  HandshakeCallBackBlock handshakeCallBackBlock_;
  MeasureResultBlock measureResultBlock_;
};
