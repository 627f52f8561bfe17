#pragma once
// Card ECG recorders ("SJM.EPG" and "finltop"): connects, starts the
// recording, and turns the recorder's stream into samples and heart rates,
// with a frame decoder per recorder; only the recorder it connected is
// heard and written to, and each heart rate goes on with it.
// Each valid wave frame adds 199 one-byte samples to the sample store and
// reports its heart rate; the recorder's finish instruction ends the
// measurement. Frames are handled on the central's queue; the screen reads the
// sample store from the main thread under the same lock: its length and one
// sample at a time, or a copy.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "instruments/KSBluetoothCheckAccessory.h"
#include "instruments/KSFrameStream.h"
#include "kit/foundation/bytes.h"

// The frames of one recorder: its byte stream and the recorder's dialect in,
// what each completed frame says out. A notification is a piece of the
// stream: every whole frame in it is read, in order, and the front of the
// next is kept.
class KSECGFrameDecoder {
 public:
  struct Output {
    std::optional<int> heartRate;  // a wave frame
    kit::Bytes samples;            // a whole wave frame's samples
    bool finished = false;         // the finish instruction
    kit::Bytes reply;              // the answer a "finltop" check frame asks for
  };
  static constexpr size_t kWaveFrameLength = 211;
  static constexpr size_t kSamplesPerFrame = 199;
  static constexpr size_t kFrameBufferLimit = 512;

  // What the frames of one notification say, in order; frames that say
  // nothing are left out.
  std::vector<Output> decode(const kit::Bytes& value, KSECGDialect dialect);
  void reset() { stream_.reset(); }

 private:
  KSFrameStream stream_{kFrameBufferLimit};
};

class KSECGCheckAccessory : public KSBluetoothCheckAccessory {
 public:
  using DidECGWaveCallback = std::function<void(int heartRate, const std::shared_ptr<kit::BLEPeripheral>& from)>;
  using DidStoppedMeasureCallback = std::function<void(const std::shared_ptr<kit::BLEPeripheral>& from)>;
  using SendDataCallbackBlock = std::function<void(const kit::OptError& error, const std::shared_ptr<kit::Object>&)>;

  static constexpr size_t kWaveFrameLength = KSECGFrameDecoder::kWaveFrameLength;
  static constexpr size_t kSamplesPerFrame = KSECGFrameDecoder::kSamplesPerFrame;
  // Unparsed bytes kept while no valid frame forms.
  static constexpr size_t kFrameBufferLimit = KSECGFrameDecoder::kFrameBufferLimit;
  // Delay between the confirmed subscription and the start command.
  static constexpr double kStartCommandDelay = 0.4;

  // Ends any scan and connection and starts the scan with the given list.
  void startDiscoveringECGServices(const std::optional<std::vector<std::string>>& serviceUUIDs,
                                   const DidStartDiscoveringResultBlock& block);

  // Every sample of the current measurement, in arrival order: a copy.
  kit::Bytes totalECGData() const;
  // Reads without a copy, under the lock the appends take: the number of
  // samples, and the sample at `index` (none past the end).
  size_t totalECGDataLength() const;
  std::optional<uint8_t> totalECGDataSampleAtIndex(size_t index) const;
  // Empties the sample store (the screen's reset).
  void removeAllECGData();

  DidECGWaveCallback didECGWaveCallback() const;
  void setDidECGWaveCallback(DidECGWaveCallback callback);
  DidStoppedMeasureCallback didStoppedMeasureCallback() const;
  void setDidStoppedMeasureCallback(DidStoppedMeasureCallback callback);
  SendDataCallbackBlock sendDataCallbackBlock() const;
  void setSendDataCallbackBlock(SendDataCallbackBlock block);
  // The connected recorder's FF61.
  std::shared_ptr<kit::BLECharacteristic> writeCharacteristic() const;

  // Frame tests.
  static bool checkoutByteDataValidity(const kit::Bytes& data);  // last byte is the XOR of the others
  static bool isPrefixForECGWaveData(const kit::Bytes& data);
  static bool isPrefixForInstructionData(const kit::Bytes& data);
  static bool isFinishMeasureInstructionData(const kit::Bytes& data);
  // The answer to a check frame of the "finltop" recorder; empty for any
  // other frame.
  static kit::Bytes replyToFinltopCheckData(const kit::Bytes& data);
  // The dialect of a recorder's own name: "finltop" or the card's.
  static KSECGDialect dialectOfName(const std::string& name);

  // One notification of `peripheral` (the value event hands on its own
  // recorder's only), with that recorder's own frame buffer.
  void updateECGWaveValueForCharacteristic(const std::shared_ptr<kit::BLEPeripheral>& peripheral,
                                           const kit::Bytes& value);

  const KSInstrumentFamily* instrumentFamily() const override {
    return &KSInstrumentFamilies::of(KSInstrumentFamilyKind::ecg);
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
  void peripheralDidUpdateNotificationStateForCharacteristic(
      const std::shared_ptr<kit::BLEPeripheral>& peripheral,
      const std::shared_ptr<kit::BLECharacteristic>& characteristic, const kit::OptError& error) override;
  void peripheralDidUpdateValueForCharacteristic(const std::shared_ptr<kit::BLEPeripheral>& peripheral,
                                                 const std::shared_ptr<kit::BLECharacteristic>& characteristic,
                                                 const kit::OptError& error) override;
  void peripheralDidWriteValueForCharacteristic(const std::shared_ptr<kit::BLEPeripheral>& peripheral,
                                                const std::shared_ptr<kit::BLECharacteristic>& characteristic,
                                                const kit::OptError& error) override;

 private:
  // What the accessory keeps of each recorder, by identifier.
  struct Recorder {
    std::shared_ptr<kit::BLECharacteristic> writeCharacteristic;  // guarded by mutex_
    KSECGFrameDecoder decoder;                                    // the central's queue only
  };

  // Guarded by mutex_.
  kit::Bytes totalECGData_;
  DidECGWaveCallback didECGWaveCallback_;
  DidStoppedMeasureCallback didStoppedMeasureCallback_;
  SendDataCallbackBlock sendDataCallbackBlock_;
  std::map<std::string, Recorder> recorders_;
};
