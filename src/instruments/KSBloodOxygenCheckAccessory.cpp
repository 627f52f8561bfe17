#include "instruments/KSBloodOxygenCheckAccessory.h"

#include <algorithm>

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
  auto peripheral = instrumentPeripheral();
  std::lock_guard lock(mutex_);
  auto it = peripheral ? writeableCharacters_.find(peripheral->identifier()) : writeableCharacters_.end();
  return it == writeableCharacters_.end() ? nullptr : it->second;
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
  auto peripheral = instrumentPeripheral();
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
  // An oximeter that never answers is let go, and the next one in range tried.
  auto weak = weakAs<KSBloodOxygenCheckAccessory>();
  std::weak_ptr<kit::BLEPeripheral> asked = peripheral;
  const uint64_t command = watchStartCommand(kHandshakeAnswerTicks, [weak, asked] {
    auto self = weak.lock();
    auto oximeter = asked.lock();
    // Gone meanwhile: its disconnection said so already. Alone in range it
    // stays, and the screen's search limit tells the member.
    if (!self || !oximeter || self->instrumentPeripheral() != oximeter || !self->candidateWaits()) return;
    self->handshakeAnswered(kit::Error::make(kStartUnansweredDomain, 123, kInstrumentNotWorkingMessage));
    self->giveUpInstrument();
  });
  {
    std::lock_guard lock(mutex_);
    handshakeCommand_ = command;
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

void KSBloodOxygenCheckAccessory::forgetPeripheralState(const std::string& identifier) {
  writeableCharacters_.erase(identifier);
  decoders_.erase(identifier);
}

void KSBloodOxygenCheckAccessory::peripheralDidDiscoverServices(const std::shared_ptr<kit::BLEPeripheral>& peripheral,
                                                                const kit::OptError&) {
  assertOnCentralQueue();
  if (!isOwnInstrument(peripheral)) return;
  for (auto& service : peripheral->services()) peripheral->discoverCharacteristics(std::nullopt, service);
}

void KSBloodOxygenCheckAccessory::peripheralDidDiscoverCharacteristicsForService(
    const std::shared_ptr<kit::BLEPeripheral>& peripheral, const std::shared_ptr<kit::BLEService>& service,
    const kit::OptError&) {
  assertOnCentralQueue();
  if (!isOwnInstrument(peripheral)) return;
  for (auto& c : service->characteristics()) {
    if (c->uuid() == kFFB1) {
      peripheral->setNotifyValue(true, c);
    } else if (c->uuid() == kFFB2) {
      peripheral->setNotifyValue(true, c);
      std::lock_guard lock(mutex_);
      writeableCharacters_[peripheral->identifier()] = c;
    } else if (c->uuid() == kFFB5) {
      peripheral->readValue(c);
    }
  }
  KSBluetoothCheckAccessory::centralManagerDidConnectPeripheral(*bluetoothManager()->centralManager(), peripheral);
}

void KSBloodOxygenCheckAccessory::peripheralDidUpdateValueForCharacteristic(
    const std::shared_ptr<kit::BLEPeripheral>& peripheral,
    const std::shared_ptr<kit::BLECharacteristic>& characteristic, const kit::OptError& error) {
  assertOnCentralQueue();
  // Another oximeter in range is none of this accessory's.
  if (error || !isOwnInstrument(peripheral)) return;
  updateBloodGlucoseValueForCharacteristic(peripheral, characteristic->value());
}

std::vector<KSBloodOxygenFrame> KSBloodOxygenFrameDecoder::decode(const kit::Bytes& value,
                                                                  KSBloodOxygenDialect dialect) {
  switch (dialect) {
    case KSBloodOxygenDialect::pod: return decodePOD(value);
  }
  return {};
}

namespace {
// AA 55 0F, or as much of it as there is.
bool beginsPODFrame(const uint8_t* data, size_t size) {
  static const uint8_t kStart[] = {0xAA, 0x55, 0x0F};
  const size_t n = std::min(size, sizeof kStart);
  return n > 0 && std::equal(data, data + n, kStart);
}

enum class Inner { none, whole, notYetTold };

// A frame that begins inside the first `length` bytes, whole and checked
// within the `size` there are, or not whole yet.
Inner podFrameInside(const uint8_t* data, size_t length, size_t size) {
  for (size_t p = 1; p + 3 <= length; ++p) {
    const uint8_t* inner = data + p;
    if (!beginsPODFrame(inner, 3)) continue;
    if (p + kHeaderLength > size || p + kHeaderLength + inner[3] > size) return Inner::notYetTold;
    if (KSBloodOxygenCheckAccessory::isCRC8ValidatePassedForData(kit::Bytes(inner, inner + kHeaderLength + inner[3])))
      return Inner::whole;
  }
  return Inner::none;
}
}  // namespace

std::vector<KSBloodOxygenFrame> KSBloodOxygenFrameDecoder::decodePOD(const kit::Bytes& value) {
  kit::Bytes data;
  const bool valueIsWholeFrame = value.size() >= kHeaderLength && beginsPODFrame(value.data(), value.size()) &&
                                 value.size() >= kHeaderLength + value[3];
  if (pending_.empty() || valueIsWholeFrame) {
    // A frame of its own after a cut one: the cut one's rest never came.
    data = value;
  } else {
    data = std::move(pending_);
    data.insert(data.end(), value.begin(), value.end());
  }
  pending_.clear();
  std::vector<KSBloodOxygenFrame> out;
  for (size_t at = 0; at < data.size();) {
    const uint8_t* rest = data.data() + at;
    const size_t left = data.size() - at;
    if (!beginsPODFrame(rest, left)) {
      // Bytes of no frame, up to where one may begin: they fail the check
      // (and so answer a pending handshake) and cost nothing after them.
      size_t run = 1;
      while (run < left && !beginsPODFrame(rest + run, left - run)) ++run;
      KSBloodOxygenFrame failed;
      failed.kind = KSBloodOxygenFrame::Kind::failedCheck;
      out.push_back(failed);
      at += run;
      continue;
    }
    if (left < kHeaderLength || left < kHeaderLength + rest[3]) {
      // A count no frame here can have (a whole checked frame begins within
      // it) was damaged: the bytes it counts are not waited for.
      if (podFrameInside(rest, left, left) == Inner::whole) {
        KSBloodOxygenFrame failed;
        failed.kind = KSBloodOxygenFrame::Kind::failedCheck;
        out.push_back(failed);
        ++at;
        continue;
      }
      pending_.assign(rest, rest + left);
      break;
    }
    const size_t length = kHeaderLength + rest[3];
    auto frame = *KSBloodOxygenCheckAccessory::decodePODFrame(kit::Bytes(rest, rest + length));
    // A frame that holds the whole of another was cut short and joined to
    // it, whatever its check says; it waits until the other can be told.
    if (frame.kind != KSBloodOxygenFrame::Kind::failedCheck) {
      const Inner inner = podFrameInside(rest, length, left);
      if (inner == Inner::notYetTold) {
        pending_.assign(rest, rest + left);
        break;
      }
      if (inner == Inner::whole) frame.kind = KSBloodOxygenFrame::Kind::failedCheck;
    }
    out.push_back(frame);
    // A frame that fails its check may have lost a byte: the next one may
    // begin inside it.
    at += frame.kind == KSBloodOxygenFrame::Kind::failedCheck ? 1 : length;
  }
  return out;
}

std::optional<KSBloodOxygenFrame> KSBloodOxygenCheckAccessory::decodePODFrame(const kit::Bytes& value) {
  // A frame shorter than it says it is would be read past its end.
  if (value.size() < kHeaderLength || value.size() < kHeaderLength + value[3]) return std::nullopt;
  KSBloodOxygenFrame frame;
  if (!isCRC8ValidatePassedForData(value)) {
    frame.kind = KSBloodOxygenFrame::Kind::failedCheck;
  } else if (value[3] == 0x08 && value[4] == 0x01) {
    frame.kind = KSBloodOxygenFrame::Kind::measurement;
    frame.oxygenSaturation = value[5];
    frame.pulseRate = value[6] + 256 * value[7];
    frame.third = value[8];
  } else if (value[3] == 0x07 && value[4] == 0x03) {
    frame.kind = KSBloodOxygenFrame::Kind::handshakeAnswer;
  }
  return frame;
}

void KSBloodOxygenCheckAccessory::updateBloodGlucoseValueForCharacteristic(
    const std::shared_ptr<kit::BLEPeripheral>& peripheral, const kit::Bytes& value) {
  // The dialect of the name it was accepted by.
  const auto dialect = instrumentFamily()->dialectOf<KSBloodOxygenDialect>(peripheral->advertisedName());
  // An oximeter of no dialect this family lists is not read as another's.
  if (!dialect) return;
  std::vector<KSBloodOxygenFrame> frames;
  {
    std::lock_guard lock(mutex_);
    frames = decoders_[peripheral->identifier()].decode(value, *dialect);
  }
  for (const auto& frame : frames) handleFrame(frame, peripheral);
}

void KSBloodOxygenCheckAccessory::handleFrame(const KSBloodOxygenFrame& frame,
                                              const std::shared_ptr<kit::BLEPeripheral>& peripheral) {
  switch (frame.kind) {
    case KSBloodOxygenFrame::Kind::measurement:
      if (auto block = measureResultBlock())
        block(std::nullopt, kit::Value(), frame.oxygenSaturation, frame.pulseRate, frame.third, peripheral);
      break;
    case KSBloodOxygenFrame::Kind::handshakeAnswer:
    case KSBloodOxygenFrame::Kind::failedCheck: handshakeAnswered(std::nullopt); break;
    case KSBloodOxygenFrame::Kind::other: break;
  }
}

void KSBloodOxygenCheckAccessory::handshakeAnswered(const kit::OptError& error) {
  HandshakeCallBackBlock block;
  uint64_t command = 0;
  {
    std::lock_guard lock(mutex_);
    block.swap(handshakeCallBackBlock_);
    command = handshakeCommand_;
  }
  startCommandAnswered(command);
  if (block) block(error);
}

void KSBloodOxygenCheckAccessory::peripheralDidWriteValueForCharacteristic(
    const std::shared_ptr<kit::BLEPeripheral>& peripheral, const std::shared_ptr<kit::BLECharacteristic>&,
    const kit::OptError& error) {
  assertOnCentralQueue();
  if (error && isOwnInstrument(peripheral)) handshakeAnswered(error);
}
