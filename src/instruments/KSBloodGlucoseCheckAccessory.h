#pragma once
// Glucose meters of three families, told apart by name: "SJM.EPG" and
// "SPPLE" only send frames; "finltop" is sent a start command and answers
// to its check frames. Each glucose value (mmol/L) reaches finishedBlock on
// the central's queue with the meter it came from; each meter's
// notifications are gathered by a decoder of its own.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "instruments/KSBluetoothCheckAccessory.h"
#include "instruments/KSFrameStream.h"

// The frames of one meter: its byte stream and the meter's dialect in, a
// glucose value (and, for "finltop", the reply its check frame asks for) per
// frame out. A notification is a piece of the stream: every whole frame in
// it is read, in order, and the front of the next is kept.
class KSBloodGlucoseFrameDecoder {
 public:
  struct Output {
    std::optional<double> glucose;  // mmol/L
    kit::Bytes reply;               // to write back, when not empty
  };
  // What the frames of one notification say, in order; frames that say
  // nothing are left out.
  std::vector<Output> decode(const kit::Bytes& value, KSBloodGlucoseDialect dialect);
  const kit::Bytes& gathered() const { return stream_.gathered(); }

  static bool isValidFrame(const kit::Bytes& bytes, KSBloodGlucoseDialect dialect);
  static std::optional<double> glucoseOfFrame(const uint8_t* bytes, size_t length, KSBloodGlucoseDialect dialect);

 private:
  KSFrameStream stream_{128};
};

class KSBloodGlucoseCheckAccessory : public KSBluetoothCheckAccessory {
 public:
  // Error and second value are always empty; the glucose is in mmol/L; last
  // the meter it came from.
  using FinishedBlock = std::function<void(const kit::OptError& error, const kit::Value& second, double glucose,
                                           const std::shared_ptr<kit::BLEPeripheral>& from)>;

  static constexpr double kStartCommandDelay = 0.3;

  void startDiscoveringBloodGlucoseServices(const std::optional<std::vector<std::string>>& serviceUUIDs,
                                            FinishedBlock measureFinishedBlock,
                                            const DidStartDiscoveringResultBlock& didStartDiscoveringResultBlock);

  // Frame handling by the meter's name, on the central's queue, with the
  // meter's own buffer (the value event hands on its own meter's only).
  void updateBloodGlucoseValueForCharacteristic(const std::shared_ptr<kit::BLEPeripheral>& peripheral,
                                                const kit::Bytes& value, const std::string& peripheralName);
  // The dialect of a meter's own name, none for a name outside the family.
  static std::optional<KSBloodGlucoseDialect> dialectOfName(const std::string& name);
  static bool checkoutByteDataValidity(const kit::Bytes& bytes, const std::string& peripheralName);
  // The glucose value of a recognised frame; nothing for any other frame,
  // and nothing for an "SPPLE" frame, whose value offset is not known.
  static std::optional<double> handleReceivedDataBytes(const uint8_t* bytes, size_t length,
                                                       const std::string& peripheralName);

  FinishedBlock finishedBlock() const;
  // The connected meter's "finltop" characteristic and gathered bytes.
  std::shared_ptr<kit::BLECharacteristic> readCharacteristic() const;
  kit::Bytes receivedDataContainer() const;

  const KSInstrumentFamily* instrumentFamily() const override {
    return &KSInstrumentFamilies::of(KSInstrumentFamilyKind::bloodGlucose);
  }

 protected:
  // The meters set up their characteristics by their own name only.
  bool speaksWith(std::string_view ownName) const override;

 public:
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

 private:
  void writeStartCommand(const std::shared_ptr<kit::BLEPeripheral>& meter);

  // What the accessory keeps of each meter, by identifier (guarded by mutex_).
  struct Meter {
    std::shared_ptr<kit::BLECharacteristic> readCharacteristic;
    KSBloodGlucoseFrameDecoder decoder;
  };
  std::map<std::string, Meter> meters_;
  FinishedBlock finishedBlock_;
};
