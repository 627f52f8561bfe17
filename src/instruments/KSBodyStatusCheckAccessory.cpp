/*
 * Talks to a body scale over Bluetooth: sends it one user's details as an 8-byte command and turns
 * the result frame it notifies back into a dictionary of texts. Control runs through a chain of
 * central callbacks: connect, services, characteristics, then values. A fetch succeeds only after
 * that chain has stored the write characteristic for the connected scale. Callers' blocks and the
 * last results are shared between the calling thread and the central's queue under mutex_, and the
 * stored blocks are copied out and run after it is released.
 */
#include "instruments/KSBodyStatusCheckAccessory.h"

#include <fmt/format.h>

namespace {
constexpr kit::BLEUUID kFFF1{0xFFF1}, kFFF4{0xFFF4};

// High byte first: 0x02 0x8C reads 652. Reads at and at + 1 unchecked, so the caller must have
// checked the length.
unsigned be16(const kit::Bytes& f, size_t at) { return f[at] << 8 | f[at + 1]; }
// The bytes as UTF-8 text; bytes that are not UTF-8 give no text.
std::string utf8Text(const kit::Bytes& bytes) {
  std::string text(bytes.begin(), bytes.end());
  // Serialising serves as the validity check: dump() throws on malformed UTF-8, and its output is
  // thrown away.
  try {
    (void)kit::Value(text).dump();
  } catch (const kit::Value::exception&) {
    return {};
  }
  return text;
}

// "%.3f" of raw × 0.1, written from the integer: the same text for every
// 16-bit raw value, without formatting a double.
std::string tenths(unsigned raw) {
  // Integer part, one decimal, then two fixed zeros: 235 gives 23.500 and 7 gives 0.700.
  std::string text = std::to_string(raw / 10);
  text += '.';
  text += static_cast<char>('0' + raw % 10);
  text += "00";
  return text;
}
}  // namespace

kit::Bytes KSBodyStatusCheckAccessory::userCommand(uint8_t gender, uint8_t userGroup, uint8_t sportLevel,
                                                   uint8_t stature, uint8_t age, uint8_t measureType) {
  // The operation takes the gender first; the frame carries the group first.
  kit::Bytes command{0xFE, userGroup, gender, sportLevel, stature, age, measureType, 0};
  // The last byte is the XOR of bytes 1 to 6, with the 0xFE header left out. Group 1, gender 1,
  // level 0, stature 170, age 30, type 1 gives 0xB5.
  for (size_t i = 1; i < 7; ++i) command[7] ^= command[i];
  return command;
}

kit::Value KSBodyStatusCheckAccessory::decodeResultFrame(const kit::Bytes& f, KSBodyScaleDialect dialect) {
  // With no default case, a compiler that warns on unhandled enumerators points here when a
  // dialect is added.
  switch (dialect) {
    case KSBodyScaleDialect::electronicScalesBH: break;
  }
  // The fields below reach f[15], so this bound must never fall under 16. The null value tells the
  // caller to drop the frame.
  if (f.size() < kResultFrameLength) return nullptr;
  const unsigned type = f[0];
  const unsigned rawWeight = be16(f, 4);
  std::string precision;
  double factor = 0;
  // The first byte sets the weight's scale: raw 652 is 65.2 under 0xCE or 0xCF, 6.52 under 0xCB
  // and 652 under 0xCA.
  if (type == 0xCE || type == 0xCF) {
    precision = "0.1";
    factor = 0.1;
  } else if (type == 0xCB) {
    precision = "0.01";
    factor = 0.01;
  } else if (type == 0xCA) {
    precision = "1";
    factor = 1;
  }
  // The weight's own text at the precision's 16 digits, so 652 × 0.1 reads
  // 65.2 and 3 × 0.1 reads 0.3, not the binary remainder.
  const std::string weight = fmt::format("{:.16g}", rawWeight * factor);
  // Every value is a text already, which realForString keeps as it is; the
  // keys are distinct, so they are appended without a lookup.
  kit::Value result = kit::Value::object();
  auto& fields = result.get_ref<kit::Value::object_t&>();
  fields.reserve(14);
  auto put = [&](const char* key, std::string text) { fields.emplace_back(key, std::move(text)); };
  put(kDeviceTypeKey, std::to_string(type));
  // Two values share this byte, four bits each: 0x12 is sport level 1, user group 2.
  put(kSportLevelKey, std::to_string(f[1] >> 4));
  put(kUserGroupNumberKey, std::to_string(f[1] & 0x0F));
  // The top bit is the gender and the low seven the age: 0x9E is gender 1, age 30.
  put(kGenderKey, std::to_string(f[2] >> 7));
  put(kAgekey, std::to_string(f[2] & 0x7F));
  put(kStatureKey, std::to_string(f[3]));
  put(kWeightKey, weight);
  put(kWeightPrecisionKey, precision);
  put(kFatKey, tenths(be16(f, 6)));
  // Bone is a single byte, unlike the two-byte fat, muscle and water around it, so it tops out at
  // 25.500.
  put(kBoneKey, tenths(f[8]));
  put(kMuscleKey, tenths(be16(f, 9)));
  put(kVisceraFatKey, std::to_string(f[11]));
  put(kWaterContentKey, tenths(be16(f, 12)));
  put(kCaloryKey, std::to_string(be16(f, 14)));
  return result;
}

// Null until a scale is connected and its FFF1 characteristic has been discovered. The peripheral
// is asked for before locking because mutex_ is not recursive: a base method that takes it would
// deadlock if called under the lock.
std::shared_ptr<kit::BLECharacteristic> KSBodyStatusCheckAccessory::writeCharacteristic() const {
  auto peripheral = instrumentPeripheral();
  std::lock_guard lock(mutex_);
  auto it = peripheral ? writeCharacteristics_.find(peripheral->identifier()) : writeCharacteristics_.end();
  return it == writeCharacteristics_.end() ? nullptr : it->second;
}

kit::Value KSBodyStatusCheckAccessory::deviceInfoDict() const {
  std::lock_guard lock(mutex_);
  return deviceInfoDict_;
}

kit::Value KSBodyStatusCheckAccessory::measureResultDict() const {
  std::lock_guard lock(mutex_);
  return measureResultDict_;
}

void KSBodyStatusCheckAccessory::fetchResultWithGender(uint8_t gender, uint8_t userGroup, uint8_t sportLevel,
                                                       uint8_t stature, uint8_t age, uint8_t measureType,
                                                       FetchResultBlock finishedBlock) {
  auto scale = instrumentPeripheral();
  auto characteristic = writeCharacteristic();
  if (!scale || !characteristic) {
    // Nothing to write to: say so rather than leave the caller waiting.
    if (finishedBlock)
      finishedBlock(nullptr, kit::Error::make(kKSErrorCodeBlueToothErrorDomain, 123, kInstrumentNotWorkingMessage),
                    nullptr);
    return;
  }
  {
    // Stored before the command is queued, so a quick answer finds its block. It stays set after a
    // result, so later frames reach it too, until another fetch replaces it.
    std::lock_guard lock(mutex_);
    fetchResultBlock_ = std::move(finishedBlock);
  }
  auto manager = bluetoothManager();
  const kit::Bytes command = userCommand(gender, userGroup, sportLevel, stature, age, measureType);
  // To the scale this accessory connected, never another the central heard.
  manager->centralConnectQueue()->execute([scale, characteristic, command] {
    // Checked on the queue, at the moment of writing, because the link may have dropped since the
    // fetch was asked for. Writing with response is what lets a failed write come back to the
    // write callback below.
    if (scale->isConnected()) scale->writeValue(command, characteristic, kit::BLEWriteType::withResponse);
  });
}

void KSBodyStatusCheckAccessory::startDiscoveringWeightServices(
    const std::optional<std::vector<std::string>>& serviceUUIDs, ConnectResultBlock finishedBlock,
    const DidStartDiscoveringResultBlock& didStartDiscoveringResultBlock) {
  bluetoothManager()->cleanUpConnection();
  startDiscoveringServices(serviceUUIDs, didStartDiscoveringResultBlock);
  // Locked only now: the base runs the caller's start block at once, and under mutex_ that block
  // would deadlock on calling any method here that locks.
  std::lock_guard lock(mutex_);
  connectResultBlock_ = std::move(finishedBlock);
}

void KSBodyStatusCheckAccessory::centralManagerDidConnectPeripheral(
    kit::BLECentral& central, const std::shared_ptr<kit::BLEPeripheral>& peripheral) {
  assertOnCentralQueue();
  if (!takeConnectedPeripheral(peripheral)) return;
  KSBluetoothCheckAccessory::centralManagerDidConnectPeripheral(central, peripheral);
}

// The caller already holds mutex_, so locking it here would deadlock.
void KSBodyStatusCheckAccessory::forgetPeripheralState(const std::string& identifier) {
  writeCharacteristics_.erase(identifier);
}

void KSBodyStatusCheckAccessory::peripheralDidDiscoverServices(const std::shared_ptr<kit::BLEPeripheral>& peripheral,
                                                               const kit::OptError&) {
  assertOnCentralQueue();
  if (!isOwnInstrument(peripheral)) return;
  for (auto& service : peripheral->services()) peripheral->discoverCharacteristics(std::nullopt, service);
}

void KSBodyStatusCheckAccessory::peripheralDidDiscoverCharacteristicsForService(
    const std::shared_ptr<kit::BLEPeripheral>& peripheral, const std::shared_ptr<kit::BLEService>& service,
    const kit::OptError&) {
  assertOnCentralQueue();
  if (!isOwnInstrument(peripheral)) return;
  // FFF4 is subscribed to for result frames; FFF1 is kept under the peripheral's identifier, where
  // writeCharacteristic() looks it up. Others are ignored.
  for (auto& c : service->characteristics()) {
    if (c->uuid() == kFFF4) {
      peripheral->setNotifyValue(true, c);
    } else if (c->uuid() == kFFF1) {
      std::lock_guard lock(mutex_);
      writeCharacteristics_[peripheral->identifier()] = c;
    }
  }
}

void KSBodyStatusCheckAccessory::peripheralDidUpdateValueForCharacteristic(
    const std::shared_ptr<kit::BLEPeripheral>& peripheral,
    const std::shared_ptr<kit::BLECharacteristic>& characteristic, const kit::OptError& error) {
  assertOnCentralQueue();
  // A failed read or notification leaves the earlier value: nothing new;
  // another scale in range is none of this accessory's.
  if (error || !isOwnInstrument(peripheral)) return;
  const kit::Bytes value = characteristic->value();
  // Compares the whole property set, not one bit: a characteristic offering notify together with
  // anything else matches neither branch.
  if (characteristic->properties() == kit::kBLEPropertyNotify) {
    kit::Value result = decodeResultFrame(value);
    if (result.is_null()) return;  // a short frame is not read past its end
    FetchResultBlock block;
    {
      // The block is copied under the lock and run outside it, so it may start another fetch. The
      // result is kept for measureResultDict() only when a fetch has set a block.
      std::lock_guard lock(mutex_);
      block = fetchResultBlock_;
      if (block) measureResultDict_ = result;
    }
    if (block) block(result, error, peripheral);
  } else if (characteristic->properties() == kit::kBLEPropertyRead) {
    ConnectResultBlock block;
    kit::Value info;
    {
      std::lock_guard lock(mutex_);
      // Values gather by characteristic UUID, and the block gets the whole dictionary so far at
      // each new one, so it may run several times with a growing set.
      deviceInfoDict_[characteristic->uuid().string()] = utf8Text(value);
      info = deviceInfoDict_;
      block = connectResultBlock_;
    }
    if (block) block(info, error);
  }
}

void KSBodyStatusCheckAccessory::peripheralDidWriteValueForCharacteristic(
    const std::shared_ptr<kit::BLEPeripheral>& peripheral, const std::shared_ptr<kit::BLECharacteristic>&,
    const kit::OptError& error) {
  assertOnCentralQueue();
  // Only a failed write is reported. A successful one stays silent, since the measurement itself
  // arrives later as a notification.
  if (!error || !isOwnInstrument(peripheral)) return;
  FetchResultBlock block;
  {
    std::lock_guard lock(mutex_);
    block = fetchResultBlock_;
  }
  if (block) block(nullptr, error, peripheral);
}

void KSBodyStatusCheckAccessory::postBodyCompositionWithFinishedBlock(PostFinishedBlock) {}

void KSBodyStatusCheckAccessory::postWeightStatureDataWithWeight(const std::string&, const std::string&,
                                                                 const std::string&, PostFinishedBlock) {}

void KSBodyStatusCheckAccessory::postBWHDataWithBustData(const std::string&, const std::string&, const std::string&,
                                                         const std::string&, PostFinishedBlock) {}
