#pragma once
// The "POD" fingertip pulse oximeter: handshake, ready command, then
// measurement frames (oxygen saturation, pulse rate, a third value), every
// frame and command closed by its CRC-8/MAXIM. Only the oximeter the
// accessory connected is written to and heard; each reading goes on with it.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "instruments/KSBluetoothCheckAccessory.h"

// What one oximeter frame says, in the oximeter's dialect.
struct KSBloodOxygenFrame {
  enum class Kind {
    measurement,      // saturation, pulse rate and the third value
    handshakeAnswer,  // the answer to the handshake
    failedCheck,      // a frame whose CRC does not fit, taken as an answer
    other,            // a whole frame the accessory does nothing with
  };
  Kind kind = Kind::other;
  long oxygenSaturation = 0, pulseRate = 0, third = 0;
};

// The frames of one oximeter: notifications and the oximeter's dialect in,
// what its whole frames say out. A notification that begins a frame shorter
// than its count says is kept until the rest arrives, never more than one
// frame's worth.
class KSBloodOxygenFrameDecoder {
 public:
  std::vector<KSBloodOxygenFrame> decode(const kit::Bytes& value, KSBloodOxygenDialect dialect);

 private:
  std::vector<KSBloodOxygenFrame> decodePOD(const kit::Bytes& value);
  kit::Bytes pending_;
};

class KSBloodOxygenCheckAccessory : public KSBluetoothCheckAccessory {
 public:
  // Error and second value are always empty; last the oximeter it came from.
  using MeasureResultBlock =
      std::function<void(const kit::OptError& error, const kit::Value& second, long oxygenSaturation, long pulseRate,
                         long third, const std::shared_ptr<kit::BLEPeripheral>& from)>;
  using HandshakeCallBackBlock = std::function<void(const kit::OptError& error)>;

  static const kit::Bytes& handshakeCommand();
  static const kit::Bytes& readyCommand();

  void startDiscoveringBloodOxygenServices(const std::optional<std::vector<std::string>>& serviceUUIDs,
                                           MeasureResultBlock measureFinishedBlock,
                                           const DidStartDiscoveringResultBlock& didStartDiscoveringResultBlock);
  // One-second ticks the handshake waits for its answer.
  static constexpr int kHandshakeAnswerTicks = 5;
  // Writes the handshake; the block hears the answer once. Without a
  // connected oximeter it hears the "not connected" error at once. Without
  // an answer within 5 s while another oximeter in range waits, it hears the
  // "NODATA" error (code 123), and the oximeter is let go, that one tried.
  // Main thread.
  void startHandshakeWithFinishedBlock(HandshakeCallBackBlock block);
  void readyForReceiveData();

  static bool isCRC8ValidatePassedForData(const kit::Bytes& data);
  // One whole "POD" frame: what it says, or nothing for a frame shorter than
  // its count says.
  static std::optional<KSBloodOxygenFrame> decodePODFrame(const kit::Bytes& value);
  // One notification of `peripheral` (the value event hands on its own
  // oximeter's only), read in the dialect it was accepted by.
  void updateBloodGlucoseValueForCharacteristic(const std::shared_ptr<kit::BLEPeripheral>& peripheral,
                                                const kit::Bytes& value);

  std::shared_ptr<kit::BLECharacteristic> writeableCharacter() const;
  MeasureResultBlock measureResultBlock() const;
  HandshakeCallBackBlock handshakeCallBackBlock() const;

  const KSInstrumentFamily* instrumentFamily() const override {
    return &KSInstrumentFamilies::of(KSInstrumentFamilyKind::bloodOxygen);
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
  // The connected oximeter and its FFB2, when both are there.
  std::shared_ptr<kit::BLEPeripheral> writablePeripheral();
  void handshakeAnswered(const kit::OptError& error);
  void handleFrame(const KSBloodOxygenFrame& frame, const std::shared_ptr<kit::BLEPeripheral>& peripheral);

  // Each oximeter's FFB2 and frame decoder, by identifier.
  std::map<std::string, std::shared_ptr<kit::BLECharacteristic>> writeableCharacters_;
  std::map<std::string, KSBloodOxygenFrameDecoder> decoders_;
  HandshakeCallBackBlock handshakeCallBackBlock_;
  uint64_t handshakeCommand_ = 0;  // the watched start command of the pending handshake
  MeasureResultBlock measureResultBlock_;
};
