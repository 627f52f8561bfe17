#pragma once
// Upper-arm blood-pressure monitors of two families: the "SZLSD SPPLE Module"
// monitors and those whose advertised name begins with "BPM-". Finds and
// connects the monitor, writes the start command, and hands each reading
// (systolic, diastolic, measuring time and pulse, as texts) or an error to one
// result block. Frames are decoded on the central's queue; the start command
// and its watchdog run on the main thread.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "instruments/KSBluetoothCheckAccessory.h"
#include "kit/foundation/bytes.h"
#include "kit/runtime/timer.h"

class KSBloodPressureCheckAccessory : public KSBluetoothCheckAccessory {
 public:
  // Error first; texts are empty with an error.
  using FinishedBlock =
      std::function<void(const kit::OptError& error, const std::string& systolic, const std::string& diastolic,
                         const std::string& measuringTime, const std::string& pulse)>;
  using DidStartOrStopMeasureBlock = std::function<void(bool started)>;
  using ManualStartMeasureInstrumentHandler = std::function<void(const kit::OptError& error)>;

  static constexpr const char* kSPPLEModuleName = "SZLSD SPPLE Module";
  static constexpr const char* kBPMNamePrefix = "BPM-";

  // Forgets a running measurement, ends any scan and connection, starts the
  // scan with the given list and keeps `measureFinishedBlock` for readings.
  void startDiscoveringBloodPressureServices(const std::optional<std::vector<std::string>>& serviceUUIDs,
                                             FinishedBlock measureFinishedBlock,
                                             const DidStartDiscoveringResultBlock& block);
  // Writes the family's start command. The handler gets nothing when the
  // monitor acknowledges, or an error: not connected (at once) or no
  // acknowledgement within 5 s (from the watchdog).
  void startMeasureBloodPressureWithCompletionHandler(ManualStartMeasureInstrumentHandler handler);

  FinishedBlock finishedBlock() const;
  void setFinishedBlock(FinishedBlock block);
  DidStartOrStopMeasureBlock didStartOrStopMeasureBlock() const;
  void setDidStartOrStopMeasureBlock(DidStartOrStopMeasureBlock block);
  std::shared_ptr<kit::BLECharacteristic> writeableCharacteristic() const;
  bool isAlreadyStartMeasuring() const { return isAlreadyStartMeasuring_; }
  // The SPPLE-module buffers (acknowledgement and frames). They belong to the
  // central's queue: read them there, or while it is idle. Neither holds
  // more than one frame's worth of bytes.
  std::optional<kit::Bytes> manualStartMeasureCheckData() const { return manualStartMeasureCheckData_; }
  kit::Bytes bloodPressureMeasureResult() const { return bloodPressureMeasureResult_; }

  // One notification of the monitor named `name`, as the value event hands it
  // on: the family is chosen by the name.
  void updateBloodPressureValueForCharacteristic(const kit::Bytes& value, const std::string& name);
  // Frames beginning with D0 (a third family); no screen uses it.
  void decodeForYiShunWithCharacteristic(const kit::Bytes& value);

  // Index of the first `target` (the last when `shouldRevert`), -1 for none.
  static long seekInByteArray(const uint8_t* bytes, size_t totalLength, uint8_t target, bool shouldRevert);
  // Drops `offsetCount` bytes from the front; more than it holds empties it.
  static void makeOffsetForData(kit::Bytes& data, size_t offsetCount);

  const KSInstrumentFamily* instrumentFamily() const override {
    return &KSInstrumentFamilies::of(KSInstrumentFamilyKind::bloodPressure);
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

 private:
  void handleSPPLEModuleValue(const kit::Bytes& value, const std::string& name);
  void decodeSPPLEModuleFrames();
  void boundSPPLEModuleFrames();
  void handleBPMBloodPressureValue(const kit::Bytes& value);
  // Acknowledgement on the central's queue: the handler hears of it there;
  // the watchdog is stopped through the main queue.
  void acknowledgeStart();
  void watchdogTick();
  void stopWatchdog();
  void reportReading(const kit::OptError& error, const std::string& systolic, const std::string& diastolic,
                     const std::string& measuringTime, const std::string& pulse);
  ManualStartMeasureInstrumentHandler handler() const;

  // Guarded by mutex_ (set on one thread, read on the other).
  FinishedBlock finishedBlock_;
  DidStartOrStopMeasureBlock didStartOrStopMeasureBlock_;
  std::shared_ptr<kit::BLECharacteristic> writeableCharacteristic_;
  ManualStartMeasureInstrumentHandler manualStartMeasureInstrumentHandler_;

  std::atomic<bool> isAlreadyStartMeasuring_{false};

  // The central's queue only.
  std::optional<kit::Bytes> manualStartMeasureCheckData_;  // none until a start command
  kit::Bytes bloodPressureMeasureResult_;
  uint64_t acknowledgedCommand_ = 0;  // the start command the buffers belong to

  // The main thread only.
  std::shared_ptr<kit::Timer> manualStartMeasureTimer_;
  double manualStartMeasureInstrumentTimeCounter_ = 0;
  uint64_t startCommand_ = 0;
};
