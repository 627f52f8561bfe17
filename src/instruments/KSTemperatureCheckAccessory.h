#pragma once
// Body thermometers of two families: "Tv221u" (12- or 13-byte frames) and
// "iBT-11 UART" (8-byte checked frames from FFF7). Once a measurement is
// started, FFF7 is polled every 0.3 s; each reading reaches fetchResultBlock
// as the mode byte and "HI", "LO" or the temperature with one decimal.
#include <functional>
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
  using FetchResultBlock = std::function<void(long mode, const std::string& text)>;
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

  // The mode and text of a frame of the thermometer variant, or nothing
  // when it fits no frame of it, fails its check, or the variant is none of
  // the thermometers' (said on the console: a name the table lists without
  // a decoder).
  struct Reading {
    long mode;
    std::string text;
  };
  static std::optional<Reading> decodeFrame(const kit::Bytes& value, KSInstrumentVariant variant,
                                            kit::BLEUUID characteristic);

  std::shared_ptr<kit::BLECharacteristic> readCharacteristic() const;
  std::shared_ptr<kit::Timer> temperatureFetcherTimer() const { return temperatureFetcherTimer_; }

  const KSInstrumentFamily* instrumentFamily() const override {
    return &KSInstrumentFamilies::of(KSInstrumentFamilyKind::temperature);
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
  FetchResultBlock fetchResultBlock_;
  WriteDataResultBlock writeDataResultBlock_;
  std::shared_ptr<kit::BLECharacteristic> readCharacteristic_;
  std::shared_ptr<kit::Timer> temperatureFetcherTimer_;  // main thread only
};
