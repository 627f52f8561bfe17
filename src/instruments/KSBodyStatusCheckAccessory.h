#pragma once
// The "Electronic Scales BH" body-composition scale: the member's profile
// goes out as an 8-byte user command on FFF1, and the scale's 16-byte result
// on FFF4 comes back as a dictionary of fourteen texts, with the scale it
// came from. Only the scale the accessory connected is written to and heard.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "instruments/KSBluetoothCheckAccessory.h"

// Keys of the result dictionary, in its order.
inline constexpr const char* kDeviceTypeKey = "kDeviceTypeKey";
inline constexpr const char* kSportLevelKey = "kSportLevelKey";
inline constexpr const char* kUserGroupNumberKey = "kUserGroupNumberKey";
inline constexpr const char* kGenderKey = "kGenderKey";
inline constexpr const char* kAgekey = "kAgekey";
inline constexpr const char* kStatureKey = "kStatureKey";
inline constexpr const char* kWeightKey = "kWeightKey";
inline constexpr const char* kWeightPrecisionKey = "kWeightPrecisionKey";
inline constexpr const char* kFatKey = "kFatKey";
inline constexpr const char* kBoneKey = "kBoneKey";
inline constexpr const char* kMuscleKey = "kMuscleKey";
inline constexpr const char* kVisceraFatKey = "kVisceraFatKey";
inline constexpr const char* kWaterContentKey = "kWaterContentKey";
inline constexpr const char* kCaloryKey = "kCaloryKey";

class KSBodyStatusCheckAccessory : public KSBluetoothCheckAccessory {
 public:
  // The result dictionary (null on a failed write), an error and the scale.
  using FetchResultBlock = std::function<void(const kit::Value& result, const kit::OptError& error,
                                              const std::shared_ptr<kit::BLEPeripheral>& from)>;
  // The texts of the read-only characteristics and an error.
  using ConnectResultBlock = std::function<void(const kit::Value& deviceInfo, const kit::OptError& error)>;

  static constexpr size_t kResultFrameLength = 16;

  // Writes the user command from the central's queue. Without the command
  // characteristic the block hears the "not connected" error at once.
  void fetchResultWithGender(uint8_t gender, uint8_t userGroup, uint8_t sportLevel, uint8_t stature, uint8_t age,
                             uint8_t measureType, FetchResultBlock finishedBlock);
  void startDiscoveringWeightServices(const std::optional<std::vector<std::string>>& serviceUUIDs,
                                      ConnectResultBlock finishedBlock,
                                      const DidStartDiscoveringResultBlock& didStartDiscoveringResultBlock);

  // Uploads offered without effect: they send nothing and never call their
  // block (the records subsystem posts the measurements).
  using PostFinishedBlock = std::function<void(const kit::Value& responseObject, const kit::OptError& error)>;
  void postBodyCompositionWithFinishedBlock(PostFinishedBlock finishedBlock);
  void postWeightStatureDataWithWeight(const std::string& weight, const std::string& height,
                                       const std::string& measureTime, PostFinishedBlock finishedBlock);
  void postBWHDataWithBustData(const std::string& bust, const std::string& waistline, const std::string& hips,
                               const std::string& measureTime, PostFinishedBlock finishedBlock);

  static kit::Bytes userCommand(uint8_t gender, uint8_t userGroup, uint8_t sportLevel, uint8_t stature, uint8_t age,
                                uint8_t measureType);
  // The result dictionary of a frame in the scale's dialect; null for a
  // frame shorter than 16 bytes.
  static kit::Value decodeResultFrame(const kit::Bytes& frame,
                                      KSBodyScaleDialect dialect = KSBodyScaleDialect::electronicScalesBH);

  // The connected scale's FFF1.
  std::shared_ptr<kit::BLECharacteristic> writeCharacteristic() const;
  kit::Value deviceInfoDict() const;
  kit::Value measureResultDict() const;

  const KSInstrumentFamily* instrumentFamily() const override {
    return &KSInstrumentFamilies::of(KSInstrumentFamilyKind::bodyScale);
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
  // Each scale's FFF1, by identifier.
  std::map<std::string, std::shared_ptr<kit::BLECharacteristic>> writeCharacteristics_;
  FetchResultBlock fetchResultBlock_;
  ConnectResultBlock connectResultBlock_;
  kit::Value deviceInfoDict_ = kit::Value::object();
  kit::Value measureResultDict_;
};
