#pragma once
// Upper-arm blood-pressure monitors of two families: the "SZLSD SPPLE Module"
// monitors and those whose advertised name begins with "BPM-". Finds and
// connects the monitor, writes the start command, and hands each reading
// (systolic, diastolic, measuring time and pulse, as texts) or an error to one
// result block, with the monitor it came from. Frames are decoded on the
// central's queue, by a decoder per monitor; the start command and its
// watchdog run on the main thread.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "instruments/KSBluetoothCheckAccessory.h"
#include "kit/foundation/bytes.h"
#include "kit/runtime/timer.h"

// The frames of one monitor: bytes and the monitor's dialect in, what they
// say out. It keeps the monitor's acknowledgement and frame buffers, neither
// ever longer than one frame.
class KSBloodPressureFrameDecoder {
 public:
  struct Event {
    enum class Kind { acknowledged, started, stopped, reading, failed };
    Kind kind;
    kit::OptError error;  // failed only
    std::string systolic, diastolic, measuringTime, pulse;
  };
  static constexpr size_t kSPPLEResultLength = 24;
  static constexpr size_t kBPMResultLength = 19;

  // One notification. `dialect` none: a name outside the family, whose
  // frames are kept within bounds but not read. `acknowledgementAwaited`: a
  // start command's handler waits.
  std::vector<Event> decode(const kit::Bytes& value, std::optional<KSBloodPressureDialect> dialect,
                            bool acknowledgementAwaited);
  // A start command went out: its acknowledgement (or BPM frame) is awaited.
  void expectAcknowledgement();
  // A new connection: nothing of an earlier one is the start of its frames.
  void reset();

  bool isMeasuring() const { return measuring_; }
  void setMeasuring(bool measuring) { measuring_ = measuring; }
  const std::optional<kit::Bytes>& acknowledgementBuffer() const { return acknowledgement_; }
  const kit::Bytes& frameBuffer() const { return frames_; }

 private:
  void decodeSPPLE(const kit::Bytes& value, bool readFrames, bool acknowledgementAwaited, std::vector<Event>& out);
  void decodeSPPLEFrames(std::vector<Event>& out);
  void boundSPPLEFrames();
  void decodeBPM(const kit::Bytes& value, bool acknowledgementAwaited, std::vector<Event>& out);

  bool measuring_ = false;
  std::optional<kit::Bytes> acknowledgement_;  // none until a start command
  kit::Bytes frames_;
};

class KSBloodPressureCheckAccessory : public KSBluetoothCheckAccessory {
 public:
  // Error first; texts are empty with an error; last the monitor it came from.
  using FinishedBlock = std::function<void(const kit::OptError& error, const std::string& systolic,
                                           const std::string& diastolic, const std::string& measuringTime,
                                           const std::string& pulse, const std::shared_ptr<kit::BLEPeripheral>& from)>;
  using DidStartOrStopMeasureBlock = std::function<void(bool started)>;
  using ManualStartMeasureInstrumentHandler = std::function<void(const kit::OptError& error)>;

  // One-second ticks a start command waits for its acknowledgement.
  static constexpr int kStartAnswerTicks = 5;
  static constexpr const char* kSPPLEModuleName = "SZLSD SPPLE Module";
  static constexpr const char* kBPMNamePrefix = "BPM-";

  // Forgets a running measurement, ends any scan and connection, starts the
  // scan with the given list and keeps `measureFinishedBlock` for readings.
  void startDiscoveringBloodPressureServices(const std::optional<std::vector<std::string>>& serviceUUIDs,
                                             FinishedBlock measureFinishedBlock,
                                             const DidStartDiscoveringResultBlock& block);
  // Writes the family's start command to the connected monitor. The handler
  // gets nothing when the monitor acknowledges, or an error: not connected
  // (at once) or no acknowledgement within 5 s (from the watch).
  void startMeasureBloodPressureWithCompletionHandler(ManualStartMeasureInstrumentHandler handler);

  FinishedBlock finishedBlock() const;
  void setFinishedBlock(FinishedBlock block);
  DidStartOrStopMeasureBlock didStartOrStopMeasureBlock() const;
  void setDidStartOrStopMeasureBlock(DidStartOrStopMeasureBlock block);
  // The connected monitor's command characteristic.
  std::shared_ptr<kit::BLECharacteristic> writeableCharacteristic() const;
  bool isAlreadyStartMeasuring() const { return isAlreadyStartMeasuring_; }
  // The connected monitor's buffers (acknowledgement and frames). They
  // belong to the central's queue: read them there, or while it is idle.
  std::optional<kit::Bytes> manualStartMeasureCheckData() const;
  kit::Bytes bloodPressureMeasureResult() const;

  // One notification of `peripheral`, as the value event hands it on (for
  // the accessory's own monitor only): the dialect is chosen by the
  // monitor's name, the buffers are the monitor's own.
  void updateBloodPressureValueForCharacteristic(const std::shared_ptr<kit::BLEPeripheral>& peripheral,
                                                 const kit::Bytes& value);
  // Frames beginning with D0 (a third family); no screen uses it.
  void decodeForYiShunWithCharacteristic(const kit::Bytes& value);

  // Index of the first `target` (the last when `shouldRevert`), -1 for none.
  static long seekInByteArray(const uint8_t* bytes, size_t totalLength, uint8_t target, bool shouldRevert);
  // Drops `offsetCount` bytes from the front; more than it holds empties it.
  static void makeOffsetForData(kit::Bytes& data, size_t offsetCount);
  // The dialect of a monitor's own name, none for a name outside the family.
  static std::optional<KSBloodPressureDialect> dialectOfName(const std::string& name);

  const KSInstrumentFamily* instrumentFamily() const override {
    return &KSInstrumentFamilies::of(KSInstrumentFamilyKind::bloodPressure);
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

 private:
  // What the accessory keeps of each monitor, by identifier (guarded by mutex_).
  struct Monitor {
    std::shared_ptr<kit::BLECharacteristic> writeable;
    KSBloodPressureFrameDecoder decoder;
  };
  // Acknowledgement on the central's queue: the handler hears of it there,
  // and the start command's watch ends.
  void acknowledgeStart();
  ManualStartMeasureInstrumentHandler handler() const;

  // Guarded by mutex_ (set on one thread, read on the other).
  FinishedBlock finishedBlock_;
  DidStartOrStopMeasureBlock didStartOrStopMeasureBlock_;
  ManualStartMeasureInstrumentHandler manualStartMeasureInstrumentHandler_;
  std::map<std::string, Monitor> monitors_;

  std::atomic<bool> isAlreadyStartMeasuring_{false};

  // The central's queue only.
  uint64_t acknowledgedCommand_ = 0;  // the start command the buffers belong to
};
