#include "instruments/KSECGCheckAccessory.h"

#include <algorithm>

#include "kit/runtime/run_loop.h"

namespace {

constexpr kit::BLEUUID kCharacteristicFF61{0xFF61};
// Offered by the "finltop" glucose meter beside FF61, never by a recorder.
constexpr kit::BLEUUID kGlucoseCharacteristicFF60{0xFF60};
const kit::Bytes kBrdgStartCommand{0x4F, 0x02, 0x00, 0x00, 0x03, 0x00, 0x01, 0xFE, 0xB1};
const kit::Bytes kFinltopEcgStartCommand{0x4F, 0x02, 0x00, 0x00, 0x03, 0x00, 0x01, 0xFC, 0xB3};
const kit::Bytes kFinishInstruction{0x40, 0x02, 0xFF, 0xFF, 0x03, 0xFF, 0xFF, 0xFE, 0xBF};

// Bytes 1 to 3 and 5 to 6 are common to wave and instruction frames.
bool hasFrameMarks(const kit::Bytes& d) {
  return d.size() >= 8 && d[1] == 0x02 && d[2] == 0xFF && d[3] == 0xFF && d[5] == 0xFF && d[6] == 0xFF;
}

bool endsLike(const kit::Bytes& data, size_t length) {
  return data.size() == length &&
         std::equal(data.begin(), data.end(), kFinishInstruction.end() - static_cast<long>(length));
}

enum class RecorderFrame { wave, instruction, check, none, notYetTold };

// What the bytes at the front begin: a wave or instruction frame (high
// nibble 4, then 02 FF FF, a byte, FF FF and the kind), a "finltop" check
// frame (5F 02), or none; told once the bytes that tell them apart are in.
RecorderFrame recorderFrameAt(KSFrameStream::Span f) {
  if (f.empty()) return RecorderFrame::notYetTold;
  if (f[0] == 0x5F) {
    if (f.size() < 2) return RecorderFrame::notYetTold;
    return f[1] == 0x02 ? RecorderFrame::check : RecorderFrame::none;
  }
  if ((f[0] >> 4) != 0x4 || !KSFrameStream::matchesFrom(f, 1, {0x02, 0xFF, 0xFF}) ||
      !KSFrameStream::matchesFrom(f, 5, {0xFF, 0xFF}))
    return RecorderFrame::none;
  if (f.size() < 8) return RecorderFrame::notYetTold;
  if (f[7] == 0x02 && f[0] != 0x4F) return RecorderFrame::wave;
  if (f[7] == 0x00 || f[7] >= 0xFB) return RecorderFrame::instruction;
  return RecorderFrame::none;
}

constexpr size_t kInstructionLength = 9;
constexpr size_t kCheckFrameLength = 10;

bool xorHolds(KSFrameStream::Span f) {
  uint8_t x = 0;
  for (uint8_t b : f) x ^= b;
  return f.size() >= 3 && x == 0;
}

// A frame is taken when its XOR holds. One that fails gives up its first
// byte only: the next frame may begin inside it (a byte was lost), and is
// read whole. `joined(length)`: the first `length` bytes would begin and
// end where notifications that each passed the check alone began and
// ended; such a join is no frame.
template <class Joined>
KSFrameStream::Front recorderFront(KSFrameStream::Span f, size_t seen, const Joined& joined) {
  using Front = KSFrameStream::Front;
  auto holds = [&](size_t length) { return xorHolds(f.first(length)) && !joined(length); };
  auto checked = [&](size_t length) {
    if (f.size() < length) return Front::incomplete();
    return holds(length) ? Front::frame(length) : Front::noFrame();
  };
  switch (recorderFrameAt(f)) {
    case RecorderFrame::notYetTold: return Front::incomplete();
    case RecorderFrame::none: return Front::noFrame();
    case RecorderFrame::check: return checked(kCheckFrameLength);
    case RecorderFrame::instruction: return checked(kInstructionLength);
    case RecorderFrame::wave: break;
  }
  const size_t wave = KSECGFrameDecoder::kWaveFrameLength;
  // A wave frame cut short (the recorder stopped in the middle of one) ends
  // where the instruction that follows begins, when its XOR holds there;
  // starts whose eight bytes were all there before were looked at then. A
  // wave that begins inside one says a byte was lost, or that a start is
  // there by chance: the frame is whole, or not, at its own length.
  const size_t end = std::min(f.size(), wave);
  for (size_t p = std::max<size_t>(8, seen > 7 ? seen - 7 : 0); p + 8 <= f.size() && p < end; ++p) {
    const auto next = recorderFrameAt(f.subspan(p));
    if (next != RecorderFrame::wave && next != RecorderFrame::instruction) continue;
    if (next == RecorderFrame::instruction && holds(p)) return Front::frame(p);
    if (f.size() < wave) return Front::incomplete();
    return holds(wave) ? Front::frame(wave) : Front::noFrame(p);
  }
  return checked(wave);
}

KSFrameStream::Front recorderFront(KSFrameStream::Span f, size_t seen) {
  return recorderFront(f, seen, [](size_t) { return false; });
}

}  // namespace

// --- blocks and fields --------------------------------------------------------

kit::Bytes KSECGCheckAccessory::totalECGData() const {
  std::lock_guard lock(mutex_);
  return totalECGData_;
}

size_t KSECGCheckAccessory::totalECGDataLength() const {
  std::lock_guard lock(mutex_);
  return totalECGData_.size();
}

std::optional<uint8_t> KSECGCheckAccessory::totalECGDataSampleAtIndex(size_t index) const {
  std::lock_guard lock(mutex_);
  if (index >= totalECGData_.size()) return std::nullopt;
  return totalECGData_[index];
}

void KSECGCheckAccessory::removeAllECGData() {
  std::lock_guard lock(mutex_);
  totalECGData_.clear();
}

KSECGCheckAccessory::DidECGWaveCallback KSECGCheckAccessory::didECGWaveCallback() const {
  std::lock_guard lock(mutex_);
  return didECGWaveCallback_;
}

void KSECGCheckAccessory::setDidECGWaveCallback(DidECGWaveCallback callback) {
  std::lock_guard lock(mutex_);
  didECGWaveCallback_ = std::move(callback);
}

KSECGCheckAccessory::DidStoppedMeasureCallback KSECGCheckAccessory::didStoppedMeasureCallback() const {
  std::lock_guard lock(mutex_);
  return didStoppedMeasureCallback_;
}

void KSECGCheckAccessory::setDidStoppedMeasureCallback(DidStoppedMeasureCallback callback) {
  std::lock_guard lock(mutex_);
  didStoppedMeasureCallback_ = std::move(callback);
}

KSECGCheckAccessory::SendDataCallbackBlock KSECGCheckAccessory::sendDataCallbackBlock() const {
  std::lock_guard lock(mutex_);
  return sendDataCallbackBlock_;
}

void KSECGCheckAccessory::setSendDataCallbackBlock(SendDataCallbackBlock block) {
  std::lock_guard lock(mutex_);
  sendDataCallbackBlock_ = std::move(block);
}

std::shared_ptr<kit::BLECharacteristic> KSECGCheckAccessory::writeCharacteristic() const {
  auto peripheral = instrumentPeripheral();
  std::lock_guard lock(mutex_);
  auto it = peripheral ? recorders_.find(peripheral->identifier()) : recorders_.end();
  return it == recorders_.end() ? nullptr : it->second.writeCharacteristic;
}

KSECGDialect KSECGCheckAccessory::dialectOfName(const std::string& name) {
  // Every recorder but "finltop" speaks the card's frames ("BLEBRDG" too).
  return KSInstrumentFamilies::of(KSInstrumentFamilyKind::ecg)
      .dialectOf<KSECGDialect>(name)
      .value_or(KSECGDialect::sjmEpg);
}

// --- scan and connection ---------------------------------------------------------

void KSECGCheckAccessory::startDiscoveringECGServices(const std::optional<std::vector<std::string>>& serviceUUIDs,
                                                      const DidStartDiscoveringResultBlock& block) {
  bluetoothManager()->cleanUpConnection();
  startDiscoveringServices(serviceUUIDs, block);
}

void KSECGCheckAccessory::centralManagerDidConnectPeripheral(kit::BLECentral&,
                                                             const std::shared_ptr<kit::BLEPeripheral>& peripheral) {
  assertOnCentralQueue();
  // Reported as connected once FF61 is found.
  takeConnectedPeripheral(peripheral);
}

void KSECGCheckAccessory::forgetPeripheralState(const std::string& identifier) { recorders_.erase(identifier); }

void KSECGCheckAccessory::peripheralDidDiscoverServices(const std::shared_ptr<kit::BLEPeripheral>& peripheral,
                                                        const kit::OptError&) {
  assertOnCentralQueue();
  if (!isOwnInstrument(peripheral)) return;
  for (const auto& service : peripheral->services()) peripheral->discoverCharacteristics(std::nullopt, service);
}

void KSECGCheckAccessory::peripheralDidDiscoverCharacteristicsForService(
    const std::shared_ptr<kit::BLEPeripheral>& peripheral, const std::shared_ptr<kit::BLEService>& service,
    const kit::OptError&) {
  assertOnCentralQueue();
  if (!isOwnInstrument(peripheral)) return;
  const auto& characteristics = service->characteristics();
  if (std::any_of(characteristics.begin(), characteristics.end(),
                  [](const auto& c) { return c->uuid() == kGlucoseCharacteristicFF60; })) {
    {
      std::lock_guard lock(mutex_);
      recorders_.erase(peripheral->identifier());
    }
    passOver(peripheral);
    return;
  }
  {
    // A new connection starts with empty buffers.
    std::lock_guard lock(mutex_);
    totalECGData_.clear();
    recorders_[peripheral->identifier()].decoder.reset();
  }
  for (const auto& characteristic : service->characteristics()) {
    if (characteristic->uuid() != kCharacteristicFF61) continue;
    peripheral->setNotifyValue(true, characteristic);
    {
      std::lock_guard lock(mutex_);
      recorders_[peripheral->identifier()].writeCharacteristic = characteristic;
    }
    if (auto block = connectionCompletedBlock()) block(true, std::nullopt);
  }
}

void KSECGCheckAccessory::peripheralDidUpdateNotificationStateForCharacteristic(
    const std::shared_ptr<kit::BLEPeripheral>& peripheral,
    const std::shared_ptr<kit::BLECharacteristic>& characteristic, const kit::OptError&) {
  assertOnCentralQueue();
  if (!isOwnInstrument(peripheral)) return;
  if (characteristic->uuid() != kCharacteristicFF61 || !characteristic->isNotifying()) return;
  const std::string name = peripheral->name();
  if (name != "BLEBRDG" && name != "finltop") return;
  const kit::Bytes command = name == "BLEBRDG" ? kBrdgStartCommand : kFinltopEcgStartCommand;
  // To this recorder, while it is still this accessory's.
  auto weak = weakAs<KSECGCheckAccessory>();
  std::weak_ptr<kit::BLEPeripheral> recorder = peripheral;
  std::weak_ptr<kit::BLECharacteristic> ff61 = characteristic;
  kit::dispatchMainAfter(kStartCommandDelay, [weak, recorder, ff61, command] {
    auto self = weak.lock();
    auto p = recorder.lock();
    auto c = ff61.lock();
    if (self && p && c && p->isConnected() && self->instrumentPeripheral() == p)
      p->writeValue(command, c, kit::BLEWriteType::withResponse);
  });
}

void KSECGCheckAccessory::peripheralDidUpdateValueForCharacteristic(
    const std::shared_ptr<kit::BLEPeripheral>& peripheral,
    const std::shared_ptr<kit::BLECharacteristic>& characteristic, const kit::OptError& error) {
  assertOnCentralQueue();
  // Another recorder in range is none of this accessory's.
  if (error || !isOwnInstrument(peripheral)) return;
  updateECGWaveValueForCharacteristic(peripheral, characteristic->value());
}

void KSECGCheckAccessory::peripheralDidWriteValueForCharacteristic(
    const std::shared_ptr<kit::BLEPeripheral>& peripheral, const std::shared_ptr<kit::BLECharacteristic>&,
    const kit::OptError& error) {
  assertOnCentralQueue();
  if (!error || !isOwnInstrument(peripheral)) return;
  if (auto block = sendDataCallbackBlock()) block(error, nullptr);
}

// --- frames -------------------------------------------------------------------------

bool KSECGCheckAccessory::checkoutByteDataValidity(const kit::Bytes& data) {
  if (data.size() < 3) return false;
  uint8_t x = 0;
  for (size_t i = 0; i + 1 < data.size(); ++i) x ^= data[i];
  return x == data.back();
}

bool KSECGCheckAccessory::isPrefixForECGWaveData(const kit::Bytes& data) {
  return hasFrameMarks(data) && (data[0] >> 4) == 0x4 && data[0] != 0x4F && data[7] == 0x02;
}

bool KSECGCheckAccessory::isPrefixForInstructionData(const kit::Bytes& data) {
  return hasFrameMarks(data) && (data[0] >> 4) == 0x4 && (data[7] == 0x00 || data[7] >= 0xFB);
}

bool KSECGCheckAccessory::isFinishMeasureInstructionData(const kit::Bytes& data) {
  return endsLike(data, 9) || endsLike(data, 7) || endsLike(data, 6);
}

kit::Bytes KSECGCheckAccessory::replyToFinltopCheckData(const kit::Bytes& data) {
  if (data.size() != 10 || data[0] != 0x5F || data[1] != 0x02 || data[4] != 0x04 || data[8] != 0x02) return {};
  kit::Bytes reply{0x5F, 0x02, data[2], data[3], 0x03, data[5], data[6], 0xFE, 0x00};
  for (size_t i = 0; i < 8; ++i) reply[8] ^= reply[i];
  return reply;
}

std::vector<KSECGFrameDecoder::Output> KSECGFrameDecoder::decode(const kit::Bytes& value, KSECGDialect dialect) {
  std::vector<Output> out;
  // A notification that begins with a whole frame is read by itself: the
  // bytes gathered before it were not the front of one, unless they end
  // right there as a wave the recorder cut short.
  using Kind = KSFrameStream::Front::Kind;
  if (!stream_.gathered().empty() && recorderFront(value, 0).kind == Kind::frame) {
    kit::Bytes joined = stream_.gathered();
    joined.insert(joined.end(), value.begin(), value.end());
    const auto before = recorderFront(joined, 0);
    if (before.kind != Kind::frame || before.length != stream_.gathered().size()) stream_.reset();
  }
  // A notification that passes the check alone and is no frame may be a
  // piece of a longer wave cut where its XOR held by chance: it is gathered,
  // but never joined to another such piece into a frame.
  const bool checkedAlone = xorHolds(value) && recorderFront(value, 0).kind != Kind::frame;
  auto shape = [&](KSFrameStream::Span f, size_t seen) {
    return recorderFront(f, seen, [&](size_t length) { return stream_.joinsChecked(f, 0, length); });
  };
  // The front hands over only frames whose XOR holds, told by their kind.
  stream_.feed(
      value, shape,
      [&](KSFrameStream::Span frame) {
        Output o;
        switch (recorderFrameAt(frame)) {
          case RecorderFrame::wave:
            // Nothing is read past the frame's end: a heart rate needs byte 10,
            // the samples a whole frame.
            if (frame.size() <= 10) return;
            o.heartRate = frame[10];
            if (frame.size() >= kWaveFrameLength)
              o.samples.assign(frame.begin() + 11, frame.begin() + 11 + static_cast<long>(kSamplesPerFrame));
            break;
          case RecorderFrame::instruction:
            o.finished = KSECGCheckAccessory::isFinishMeasureInstructionData(kit::Bytes(frame.begin(), frame.end()));
            break;
          case RecorderFrame::check:
            if (dialect == KSECGDialect::finltop)
              o.reply = KSECGCheckAccessory::replyToFinltopCheckData(kit::Bytes(frame.begin(), frame.end()));
            break;
          case RecorderFrame::none:
          case RecorderFrame::notYetTold: return;
        }
        if (o.heartRate || o.finished || !o.reply.empty()) out.push_back(std::move(o));
      },
      checkedAlone);
  return out;
}

void KSECGCheckAccessory::updateECGWaveValueForCharacteristic(const std::shared_ptr<kit::BLEPeripheral>& peripheral,
                                                              const kit::Bytes& value) {
  if (!peripheral) return;
  std::vector<KSECGFrameDecoder::Output> frames;
  std::shared_ptr<kit::BLECharacteristic> replyTo;
  {
    std::lock_guard lock(mutex_);
    auto& recorder = recorders_[peripheral->identifier()];
    frames = recorder.decoder.decode(value, dialectOfName(peripheral->name()));
    replyTo = recorder.writeCharacteristic;
  }
  for (const auto& out : frames) {
    {
      // Each frame's samples are in the store before its callback runs.
      std::lock_guard lock(mutex_);
      totalECGData_.insert(totalECGData_.end(), out.samples.begin(), out.samples.end());
    }
    if (!out.reply.empty() && replyTo) peripheral->writeValue(out.reply, replyTo, kit::BLEWriteType::withResponse);
    if (out.heartRate)
      if (auto callback = didECGWaveCallback()) callback(*out.heartRate, peripheral);
    if (out.finished)
      if (auto callback = didStoppedMeasureCallback()) callback(peripheral);
  }
}
