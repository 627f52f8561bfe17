#include "instruments/KSBloodOxygenCheckAccessory.h"

#include "instruments/CRC8.h"

namespace {
constexpr kit::BLEUUID kFFB1{0xFFB1}, kFFB2{0xFFB2}, kFFB5{0xFFB5};
// AA 55 0F and the count of the bytes that follow.
constexpr size_t kHeaderLength = 4;
}  // namespace

const kit::Bytes& KSBloodOxygenCheckAccessory::handshakeCommand() {
  static const kit::Bytes command{0xAA, 0x55, 0x0F, 0x02, 0x83, 0x77};
  return command;
}

const kit::Bytes& KSBloodOxygenCheckAccessory::readyCommand() {
  static const kit::Bytes command{0xAA, 0x55, 0x0F, 0x03, 0x84, 0x01, 0xE0};
  return command;
}

void KSBloodOxygenCheckAccessory::startDiscoveringBloodOxygenServices(
    const std::optional<std::vector<std::string>>& serviceUUIDs, MeasureResultBlock measureFinishedBlock,
    const DidStartDiscoveringResultBlock& didStartDiscoveringResultBlock) {
  bluetoothManager()->cleanUpConnection();
  startDiscoveringServices(serviceUUIDs, didStartDiscoveringResultBlock);
  std::lock_guard lock(mutex_);
  measureResultBlock_ = std::move(measureFinishedBlock);
}

std::shared_ptr<kit::BLECharacteristic> KSBloodOxygenCheckAccessory::writeableCharacter() const {
  std::lock_guard lock(mutex_);
  return writeableCharacter_;
}

KSBloodOxygenCheckAccessory::MeasureResultBlock KSBloodOxygenCheckAccessory::measureResultBlock() const {
  std::lock_guard lock(mutex_);
  return measureResultBlock_;
}

KSBloodOxygenCheckAccessory::HandshakeCallBackBlock KSBloodOxygenCheckAccessory::handshakeCallBackBlock() const {
  std::lock_guard lock(mutex_);
  return handshakeCallBackBlock_;
}

std::shared_ptr<kit::BLEPeripheral> KSBloodOxygenCheckAccessory::writablePeripheral() {
  auto peripheral = bluetoothManager()->discoveredPeripheral();
  return peripheral && writeableCharacter() ? peripheral : nullptr;
}

void KSBloodOxygenCheckAccessory::startHandshakeWithFinishedBlock(HandshakeCallBackBlock block) {
  auto peripheral = writablePeripheral();
  if (!peripheral) {
    // Nothing to shake hands with: say so rather than leave the caller waiting.
    if (block) block(kit::Error::make(kKSErrorCodeBlueToothErrorDomain, 123, kInstrumentNotWorkingMessage));
    return;
  }
  {
    std::lock_guard lock(mutex_);
    handshakeCallBackBlock_ = std::move(block);
  }
  peripheral->writeValue(handshakeCommand(), writeableCharacter(), kit::BLEWriteType::withoutResponse);
}

void KSBloodOxygenCheckAccessory::readyForReceiveData() {
  if (auto peripheral = writablePeripheral())
    peripheral->writeValue(readyCommand(), writeableCharacter(), kit::BLEWriteType::withoutResponse);
}

bool KSBloodOxygenCheckAccessory::isCRC8ValidatePassedForData(const kit::Bytes& data) {
  if (data.empty()) return false;
  return data.back() == crc8MaximTable(data.data(), static_cast<long>(data.size()) - 1);
}

void KSBloodOxygenCheckAccessory::centralManagerDidConnectPeripheral(
    kit::BLECentral&, const std::shared_ptr<kit::BLEPeripheral>& peripheral) {
  assertOnCentralQueue();
  // Reported as connected once the characteristics are set up.
  takeConnectedPeripheral(peripheral);
}

void KSBloodOxygenCheckAccessory::peripheralDidDiscoverServices(const std::shared_ptr<kit::BLEPeripheral>& peripheral,
                                                                const kit::OptError&) {
  assertOnCentralQueue();
  for (auto& service : peripheral->services()) peripheral->discoverCharacteristics(std::nullopt, service);
}

void KSBloodOxygenCheckAccessory::peripheralDidDiscoverCharacteristicsForService(
    const std::shared_ptr<kit::BLEPeripheral>& peripheral, const std::shared_ptr<kit::BLEService>& service,
    const kit::OptError&) {
  assertOnCentralQueue();
  for (auto& c : service->characteristics()) {
    if (c->uuid() == kFFB1) {
      peripheral->setNotifyValue(true, c);
    } else if (c->uuid() == kFFB2) {
      peripheral->setNotifyValue(true, c);
      std::lock_guard lock(mutex_);
      writeableCharacter_ = c;
    } else if (c->uuid() == kFFB5) {
      peripheral->readValue(c);
    }
  }
  KSBluetoothCheckAccessory::centralManagerDidConnectPeripheral(*bluetoothManager()->centralManager(), peripheral);
}

void KSBloodOxygenCheckAccessory::peripheralDidUpdateValueForCharacteristic(
    const std::shared_ptr<kit::BLEPeripheral>&, const std::shared_ptr<kit::BLECharacteristic>& characteristic,
    const kit::OptError& error) {
  assertOnCentralQueue();
  if (error) return;
  updateBloodGlucoseValueForCharacteristic(characteristic->value());
}

void KSBloodOxygenCheckAccessory::updateBloodGlucoseValueForCharacteristic(const kit::Bytes& value) {
  // A frame shorter than it says it is would be read past its end.
  if (value.size() < kHeaderLength || value.size() < kHeaderLength + value[3]) return;
  if (!isCRC8ValidatePassedForData(value)) {
    handshakeAnswered(std::nullopt);
    return;
  }
  if (value[3] == 0x08 && value[4] == 0x01) {
    if (auto block = measureResultBlock())
      block(std::nullopt, kit::Value(), value[5], value[6] + 256 * value[7], value[8]);
  } else if (value[3] == 0x07 && value[4] == 0x03) {
    handshakeAnswered(std::nullopt);
  }
}

void KSBloodOxygenCheckAccessory::handshakeAnswered(const kit::OptError& error) {
  HandshakeCallBackBlock block;
  {
    std::lock_guard lock(mutex_);
    block.swap(handshakeCallBackBlock_);
  }
  if (block) block(error);
}

void KSBloodOxygenCheckAccessory::peripheralDidWriteValueForCharacteristic(
    const std::shared_ptr<kit::BLEPeripheral>&, const std::shared_ptr<kit::BLECharacteristic>&,
    const kit::OptError& error) {
  assertOnCentralQueue();
  if (error) handshakeAnswered(error);
}
