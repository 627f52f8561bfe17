#include "instruments/KSBloodGlucoseCheckAccessory.h"

#include "kit/runtime/run_loop.h"

namespace {
const std::string kSJMEPG = "SJM.EPG";
const std::string kFinltop = "finltop";
const std::string kSPPLE = "SPPLE";
constexpr kit::BLEUUID kFF60{0xFF60}, kFF61{0xFF61}, kFFF2{0xFFF2};
// Without a valid frame, gathering stops here and starts again.
constexpr size_t kMaxGathered = 128;
constexpr size_t kFinltopCheckLength = 8;
constexpr size_t kFinltopResultLength = 18;
const kit::Bytes kFinltopStartCommand{0x4F, 0xFF, 0xFF, 0xFF, 0x02, 0xFF, 0xFF, 0xB2};

uint8_t xorOf(const uint8_t* bytes, size_t count) {
  uint8_t x = 0;
  for (size_t i = 0; i < count; ++i) x ^= bytes[i];
  return x;
}
}  // namespace

void KSBloodGlucoseCheckAccessory::startDiscoveringBloodGlucoseServices(
    const std::optional<std::vector<std::string>>& serviceUUIDs, FinishedBlock measureFinishedBlock,
    const DidStartDiscoveringResultBlock& didStartDiscoveringResultBlock) {
  {
    std::lock_guard lock(mutex_);
    receivedDataContainer_.clear();
    readCharacteristic_.reset();
  }
  bluetoothManager()->cleanUpConnection();
  startDiscoveringServices(serviceUUIDs, didStartDiscoveringResultBlock);
  std::lock_guard lock(mutex_);
  finishedBlock_ = std::move(measureFinishedBlock);
}

KSBloodGlucoseCheckAccessory::FinishedBlock KSBloodGlucoseCheckAccessory::finishedBlock() const {
  std::lock_guard lock(mutex_);
  return finishedBlock_;
}

std::shared_ptr<kit::BLECharacteristic> KSBloodGlucoseCheckAccessory::readCharacteristic() const {
  std::lock_guard lock(mutex_);
  return readCharacteristic_;
}

kit::Bytes KSBloodGlucoseCheckAccessory::receivedDataContainer() const {
  std::lock_guard lock(mutex_);
  return receivedDataContainer_;
}

void KSBloodGlucoseCheckAccessory::centralManagerDidConnectPeripheral(
    kit::BLECentral& central, const std::shared_ptr<kit::BLEPeripheral>& peripheral) {
  assertOnCentralQueue();
  takeConnectedPeripheral(peripheral);
  KSBluetoothCheckAccessory::centralManagerDidConnectPeripheral(central, peripheral);
}

void KSBloodGlucoseCheckAccessory::peripheralDidDiscoverServices(const std::shared_ptr<kit::BLEPeripheral>& peripheral,
                                                                 const kit::OptError&) {
  assertOnCentralQueue();
  for (auto& service : peripheral->services()) peripheral->discoverCharacteristics(std::nullopt, service);
}

void KSBloodGlucoseCheckAccessory::peripheralDidDiscoverCharacteristicsForService(
    const std::shared_ptr<kit::BLEPeripheral>& peripheral, const std::shared_ptr<kit::BLEService>& service,
    const kit::OptError&) {
  assertOnCentralQueue();
  const std::string name = peripheral->name();
  for (auto& c : service->characteristics()) {
    const auto uuid = c->uuid();
    if (name == kSJMEPG && uuid == kFF61) {
      peripheral->setNotifyValue(true, c);
    } else if (name == kFinltop && (uuid == kFF60 || uuid == kFF61)) {
      if (uuid == kFF61) {
        std::lock_guard lock(mutex_);
        readCharacteristic_ = c;
      }
      peripheral->setNotifyValue(true, c);
    } else if (name == kSPPLE && uuid == kFFF2) {
      peripheral->setNotifyValue(true, c);
    }
  }
}

void KSBloodGlucoseCheckAccessory::peripheralDidUpdateNotificationStateForCharacteristic(
    const std::shared_ptr<kit::BLEPeripheral>& peripheral,
    const std::shared_ptr<kit::BLECharacteristic>& characteristic, const kit::OptError&) {
  assertOnCentralQueue();
  if (peripheral->name() != kFinltop || characteristic->uuid() != kFF61 || !characteristic->isNotifying()) return;
  std::weak_ptr<KSBloodGlucoseCheckAccessory> weak = sharedAs<KSBloodGlucoseCheckAccessory>();
  kit::dispatchMainAfter(kStartCommandDelay, [weak] {
    if (auto self = weak.lock()) self->writeStartCommand();
  });
}

void KSBloodGlucoseCheckAccessory::writeStartCommand() {
  // To the meter whose characteristic it is: another peripheral may have
  // been connected after it (one advertising a name the accessory accepts).
  auto characteristic = readCharacteristic();
  auto service = characteristic ? characteristic->service() : nullptr;
  auto peripheral = service ? service->peripheral() : nullptr;
  if (!characteristic || !peripheral) return;
  peripheral->writeValue(kFinltopStartCommand, characteristic, kit::BLEWriteType::withResponse);
}

void KSBloodGlucoseCheckAccessory::peripheralDidUpdateValueForCharacteristic(
    const std::shared_ptr<kit::BLEPeripheral>& peripheral,
    const std::shared_ptr<kit::BLECharacteristic>& characteristic, const kit::OptError& error) {
  assertOnCentralQueue();
  if (error) return;
  updateBloodGlucoseValueForCharacteristic(peripheral, characteristic->value(), peripheral->name());
}

void KSBloodGlucoseCheckAccessory::updateBloodGlucoseValueForCharacteristic(
    const std::shared_ptr<kit::BLEPeripheral>& peripheral, const kit::Bytes& value, const std::string& peripheralName) {
  std::optional<double> glucose;
  kit::Bytes reply;
  std::shared_ptr<kit::BLECharacteristic> replyTo;
  {
    std::lock_guard lock(mutex_);
    auto& gathered = receivedDataContainer_;
    if (peripheralName == kFinltop) {
      // Each notification is gathered once, whatever its length.
      gathered.insert(gathered.end(), value.begin(), value.end());
      if (gathered.size() >= kFinltopCheckLength && gathered[0] == 0x5F && gathered[1] == 0x06 && gathered[4] == 0x02) {
        reply = {0x4F, 0x06, gathered[2], gathered[3], 0x03, gathered[5], gathered[6], 0xFE, 0x00};
        reply[8] = xorOf(reply.data(), 8);
        replyTo = readCharacteristic_;
        gathered.clear();
      } else if (gathered.size() >= kFinltopResultLength) {
        if (gathered[0] == 0x51 && gathered[1] == 0x06 && gathered[2] == 0x0A && gathered[3] == 0x00)
          glucose = (gathered[9] * 256 + gathered[10]) / 10.0;
        gathered.clear();
      }
    } else if (checkoutByteDataValidity(value, peripheralName)) {
      glucose = handleReceivedDataBytes(value.data(), value.size(), peripheralName);
    } else {
      gathered.insert(gathered.end(), value.begin(), value.end());
      if (checkoutByteDataValidity(gathered, peripheralName)) {
        glucose = handleReceivedDataBytes(gathered.data(), gathered.size(), peripheralName);
        gathered.clear();
      } else if (gathered.size() > kMaxGathered) {
        gathered.clear();
      }
    }
  }
  if (!reply.empty() && replyTo) peripheral->writeValue(reply, replyTo, kit::BLEWriteType::withResponse);
  if (!glucose) return;
  readingCameFrom(peripheral);
  if (auto block = finishedBlock()) block(std::nullopt, kit::Value(), *glucose);
}

bool KSBloodGlucoseCheckAccessory::checkoutByteDataValidity(const kit::Bytes& bytes,
                                                            const std::string& peripheralName) {
  const size_t n = bytes.size();
  if (n < 3) return false;
  if (peripheralName == kSJMEPG) return bytes[n - 1] == xorOf(bytes.data(), n - 1);
  if (peripheralName == kSPPLE) {
    const size_t count = bytes[2];
    if (bytes[0] != 0x53 || bytes[1] != 0x4E || n < 4 || n < count + 3) return false;
    unsigned sum = 0;
    for (size_t i = 3; i < 3 + count; ++i) sum += bytes[i];
    return bytes[n - 1] == static_cast<uint8_t>(sum);
  }
  return false;
}

std::optional<double> KSBloodGlucoseCheckAccessory::handleReceivedDataBytes(const uint8_t* bytes, size_t length,
                                                                            const std::string& peripheralName) {
  if (peripheralName == kSJMEPG) {
    if (length >= 11 && (bytes[0] & 0x0F) != 0x0F && bytes[7] == 0x06 && bytes[8] == 0x01) return bytes[10] / 10.0;
    return std::nullopt;
  }
  // An "SPPLE" frame (13 bytes or more, byte 5 = 04) is recognised, but
  // where it carries the glucose is not known: no reading rather than 0.0.
  return std::nullopt;
}
