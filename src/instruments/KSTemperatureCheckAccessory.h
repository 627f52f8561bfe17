#pragma once
// Body thermometers of two families: "Tv221u" (12- or 13-byte frames) and
// "iBT-11 UART" (8-byte checked frames from FFF7). Once a measurement is
// started, FFF7 of the connected thermometer is polled every 0.3 s; each
// reading reaches fetchResultBlock as the mode byte and "HI", "LO" or the
// temperature with one decimal, with the thermometer it came from.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "instruments/KSBluetoothCheckAccessory.h"

namespace kit {
class Timer;
}

class KSTemperatureCheckAccessory : public KSBluetoothCheckAccessory {
 public:
  using FetchResultBlock =
      std::function<void(long mode, const std::string& text, const std::shared_ptr<kit::BLEPeripheral>& from)>;
  using WriteDataResultBlock = std::function<void(const kit::OptError& error)>;

  static constexpr double kPollInterval = 0.3;

  ~KSTemperatureCheckAccessory() override;

  void startDiscoveringTemperatureServices(const std::optional<std::vector<std::string>>& serviceUUIDs,
                                           const DidStartDiscoveringResultBlock& didStartDiscoveringResultBlock);
  void fetchResultWithFinishedBlock(FetchResultBlock finishedBlock, WriteDataResultBlock writeDataResultBlock);
  // Called for every decoded reading, also one that arrives without a request.
  FetchResultBlock fetchResultBlock() const;
  void setFetchResultBlock(FetchResultBlock block);
  // The poll timer's action.
  void postInstrumentsForTemperature();

  // The mode and text of a frame of the thermometer's dialect, or nothing
  // when it fits no frame of it or fails its check.
  struct Reading {
    long mode;
    std::string text;
  };
  static std::optional<Reading> decodeFrame(const kit::Bytes& value, KSThermometerDialect dialect,
                                            kit::BLEUUID characteristic);

  // The connected thermometer's FFF7.
  std::shared_ptr<kit::BLECharacteristic> readCharacteristic() const;
  std::shared_ptr<kit::Timer> temperatureFetcherTimer() const { return temperatureFetcherTimer_; }

  const KSInstrumentFamily* instrumentFamily() const override {
    return &KSInstrumentFamilies::of(KSInstrumentFamilyKind::temperature);
  }

  // KSBLECentralManagerDelegate
  void centralManagerDidConnectPeripheral(kit::BLECentral& central,
                                          const std::shared_ptr<kit::BLEPeripheral>& peripheral) override;
  void forgetPeripheralState(const std::string& identifier) override;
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
  FetchResultBlock fetchResultBlock_;
  WriteDataResultBlock writeDataResultBlock_;
  // Each thermometer's FFF7, by identifier.
  std::map<std::string, std::shared_ptr<kit::BLECharacteristic>> readCharacteristics_;
  std::shared_ptr<kit::Timer> temperatureFetcherTimer_;  // main thread only
};
