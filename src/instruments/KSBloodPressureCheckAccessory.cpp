#include "instruments/KSBloodPressureCheckAccessory.h"

#include <algorithm>
#include <cstring>

#include "instruments/CRC8.h"
#include "kit/runtime/run_loop.h"
#include "kit/runtime/thread_check.h"

namespace {

constexpr kit::BLEUUID kServiceFFF0{0xFFF0};
constexpr kit::BLEUUID kNotifyFFF2{0xFFF2};
constexpr kit::BLEUUID kWriteFFF1{0xFFF1};
constexpr kit::BLEUUID kService18F0{0x18F0};
constexpr kit::BLEUUID kNotify2AF0{0x2AF0};
constexpr kit::BLEUUID kWrite2AF1{0x2AF1};

const kit::Bytes kSPPLEStartCommand{0xFE, 0x81, 0x00, 0x00, 0x00, 0x01};
const kit::Bytes kBPMStartCommand{0x02, 0x40, 0xDC, 0x01, 0xA1, 0x3C};
const uint8_t kSPPLEAcknowledgement[] = {0xFE, 0x81, 0x00, 0x00, 0x00, 0x01, 0xFF};
constexpr size_t kSPPLEResultLength = KSBloodPressureFrameDecoder::kSPPLEResultLength;
using Event = KSBloodPressureFrameDecoder::Event;

bool beginsWith(const uint8_t* data, size_t size, const uint8_t* prefix, size_t length) {
  return size >= length && std::memcmp(data, prefix, length) == 0;
}

// The byte `distance` places after `index`, when the buffer reaches that far.
bool byteAfterIs(const kit::Bytes& data, long index, size_t distance, uint8_t expected) {
  size_t at = static_cast<size_t>(index) + distance;
  return at < data.size() && data[at] == expected;
}

const char* sppleErrorText(uint8_t code) {
  switch (code) {
    case 0:
    case 1: return "测量过程中没有检测到脉搏信号";
    case 2: return "测量错误，测量过程中干扰过大";
    case 3: return "充气失败或袖带漏气";
    case 4:
    case 5: return "测量失败，测量的结果高压与低压相差太大";
    default:
      // The monitor's documentation stops at 5.
      return "测量失败，血压计报告了未知错误";
  }
}

kit::Error blueToothError(long code, const char* text) {
  return kit::Error::make(kKSErrorCodeBlueToothErrorDomain, code, text);
}

Event failed(kit::Error error) { return Event{Event::Kind::failed, std::move(error), {}, {}, {}, {}}; }
Event reading(std::string systolic, std::string diastolic, std::string time, std::string pulse) {
  return Event{Event::Kind::reading, std::nullopt,    std::move(systolic),
               std::move(diastolic), std::move(time), std::move(pulse)};
}
Event said(Event::Kind kind) { return Event{kind, std::nullopt, {}, {}, {}, {}}; }

// The SPPLE module's frames that are whole in one notification of their
// own: six bytes FE 83 cc 00 00 03 (error) or FE 85 01 00 00 05 (battery).
bool isSPPLEErrorFrame(const kit::Bytes& v) {
  return v.size() == 6 && v[0] == 0xFE && v[1] == 0x83 && v[3] == 0x00 && v[4] == 0x00 && v[5] == 0x03;
}
bool isSPPLEBatteryFrame(const kit::Bytes& v) { return v == kit::Bytes{0xFE, 0x85, 0x01, 0x00, 0x00, 0x05}; }

}  // namespace

// --- the frame decoder ------------------------------------------------------------

void KSBloodPressureFrameDecoder::expectAcknowledgement() {
  measuring_ = false;
  acknowledgement_ = kit::Bytes{};
}

void KSBloodPressureFrameDecoder::reset() {
  frames_.clear();
  if (acknowledgement_) acknowledgement_->clear();
}

std::vector<Event> KSBloodPressureFrameDecoder::decode(const kit::Bytes& value,
                                                       std::optional<KSBloodPressureDialect> dialect,
                                                       bool acknowledgementAwaited) {
  std::vector<Event> out;
  if (!dialect) {
    decodeSPPLE(value, false, false, out);
    return out;
  }
  switch (*dialect) {
    case KSBloodPressureDialect::spple: decodeSPPLE(value, true, acknowledgementAwaited, out); break;
    case KSBloodPressureDialect::bpm: decodeBPM(value, acknowledgementAwaited, out); break;
  }
  return out;
}

void KSBloodPressureFrameDecoder::decodeSPPLE(const kit::Bytes& value, bool readFrames, bool acknowledgementAwaited,
                                              std::vector<Event>& out) {
  const size_t n = value.size();
  if (readFrames && acknowledgement_) {
    auto& check = *acknowledgement_;
    // Only the front is ever tested, so bytes past the acknowledgement's
    // length can never count: they are not kept.
    const size_t room = sizeof kSPPLEAcknowledgement - std::min(check.size(), sizeof kSPPLEAcknowledgement);
    check.insert(check.end(), value.begin(), value.begin() + static_cast<long>(std::min(value.size(), room)));
    // Only the front is tested: the acknowledgement counts only as the first
    // answer to the command.
    if (beginsWith(check.data(), check.size(), kSPPLEAcknowledgement, sizeof kSPPLEAcknowledgement) &&
        acknowledgementAwaited) {
      acknowledgement_.reset();
      measuring_ = true;
      out.push_back(said(Event::Kind::acknowledged));
      return;
    }
  }
  if (n == 6 && value[0] == 0xFE && value[1] == 0x84 && value[2] == 0x00 && value[4] == 0x00 && value[5] == 0x04 &&
      !measuring_) {
    out.push_back(said(Event::Kind::started));
    measuring_ = true;
  }
  const bool stopped = n >= 11 && value[0] == 0xFF && value[1] == 0x01 && value[2] == 0x01;
  if (stopped) {
    out.push_back(said(Event::Kind::stopped));
    measuring_ = false;
  }
  if ((n == 1 && value[0] == 0x00) || (n == 2 && value[0] == 0xD0 && value[1] == 0xC2)) {
    if (measuring_) out.push_back(said(Event::Kind::stopped));
    frames_.clear();
    return;
  }
  if (readFrames && (isSPPLEErrorFrame(value) || isSPPLEBatteryFrame(value))) {
    // A whole error or battery frame in a notification of its own is said
    // at once, whatever part of a result came before it.
    if (value[1] == 0x83) out.push_back(failed(blueToothError(value[2], sppleErrorText(value[2]))));
    else out.push_back(failed(blueToothError(100, "电池电量不足，请更换电池")));
    return;
  }
  frames_.insert(frames_.end(), value.begin(), value.end());
  if (readFrames) decodeSPPLEFrames(out);
  boundSPPLEFrames();
}

// A stream without frames (or from a monitor whose name the decoder does not
// take) must not grow the buffer: past one frame's worth it keeps only the
// tail from the first frame start (FF or FE) that could still begin a whole
// frame, or nothing.
void KSBloodPressureFrameDecoder::boundSPPLEFrames() {
  auto& data = frames_;
  if (data.size() <= kSPPLEResultLength) return;
  const size_t from = data.size() - kSPPLEResultLength;
  size_t start = from;
  while (start < data.size() && data[start] != 0xFF && data[start] != 0xFE) ++start;
  KSBloodPressureCheckAccessory::makeOffsetForData(data, start);
}

namespace {
bool sppleChecksumFits(const uint8_t* frame) {
  unsigned sum = 0;
  for (int i = 9; i <= 20; ++i) sum += frame[i];
  return sum == frame[21] + 256u * frame[22];
}

// A result frame has a fixed shape, FF and 22 bytes then FE; its values and
// checksum may hold FE and FF themselves, so neither the first FE nor the
// first FF alone marks it. The first whole frame of that shape whose
// checksum fits, else the first of that shape.
long findSPPLEResultFrame(const kit::Bytes& data, bool& checksumFits) {
  long first = -1;
  for (size_t i = 0; i + kSPPLEResultLength <= data.size(); ++i) {
    if (data[i] != 0xFF || data[i + kSPPLEResultLength - 1] != 0xFE) continue;
    if (sppleChecksumFits(data.data() + i)) {
      checksumFits = true;
      return static_cast<long>(i);
    }
    if (first < 0) first = static_cast<long>(i);
  }
  checksumFits = false;
  return first;
}

// Any FF before the first FE with fewer than a frame's bytes after it may
// begin a result frame still arriving (a stopped frame's FF 01 01 too: a
// result's leading bytes are not read): its inner FE must not wear it down.
// An FF with a whole frame's bytes after it and no FE closing them begins
// none, and holds nothing back.
bool awaitsRestOfSPPLEResult(const kit::Bytes& data, long fe) {
  const size_t end = static_cast<size_t>(fe);
  const size_t from = data.size() >= kSPPLEResultLength ? data.size() - kSPPLEResultLength + 1 : 0;
  for (size_t p = from; p < end; ++p)
    if (data[p] == 0xFF) return true;
  return false;
}
}  // namespace

void KSBloodPressureFrameDecoder::decodeSPPLEFrames(std::vector<Event>& out) {
  auto& data = frames_;
  using Accessory = KSBloodPressureCheckAccessory;
  for (bool fits = false; data.size() >= kSPPLEResultLength;) {
    const long at = findSPPLEResultFrame(data, fits);
    if (at < 0) break;
    const uint8_t* frame = data.data() + at;
    if (fits) {
      const int year = 2000 + frame[13];
      const int month = ((frame[14] >> 6) & 0x03) | (((frame[15] >> 6) & 0x03) << 2);
      const int day = frame[14] & 0x3F;
      const int hour = frame[15] & 0x3F;
      const int minute = frame[16] & 0x3F;
      std::string time = std::to_string(year) + "-" + std::to_string(month) + "-" + std::to_string(day) + " " +
                         std::to_string(hour) + ":" + std::to_string(minute);
      out.push_back(
          reading(std::to_string(frame[10]), std::to_string(frame[11]), std::move(time), std::to_string(frame[12])));
      // Taken whole: what stays behind cannot be read as a second frame.
      Accessory::makeOffsetForData(data, static_cast<size_t>(at) + kSPPLEResultLength);
      continue;
    }
    out.push_back(failed(blueToothError(100, "与蓝牙设备交换数据时出错，可能是存在较大干扰")));
    // The loop below wears the corrupt frame down.
    break;
  }
  for (;;) {
    const long fe = Accessory::seekInByteArray(data.data(), data.size(), 0xFE, false);
    if (fe < 0 || data.size() < 6 || awaitsRestOfSPPLEResult(data, fe)) return;
    const size_t frameEnd = static_cast<size_t>(fe) + 6;
    const long running = Accessory::seekInByteArray(data.data(), data.size(), 0x84, false);
    if (running >= 0 && byteAfterIs(data, running, 3, 0x00) && byteAfterIs(data, running, 4, 0x04)) {
      Accessory::makeOffsetForData(data, frameEnd);
      continue;
    }
    const long error = Accessory::seekInByteArray(data.data(), data.size(), 0x83, false);
    if (error >= 0 && byteAfterIs(data, error, 2, 0x00) && byteAfterIs(data, error, 3, 0x00) &&
        byteAfterIs(data, error, 4, 0x03)) {
      const uint8_t code = data[static_cast<size_t>(error) + 1];
      out.push_back(failed(blueToothError(code, sppleErrorText(code))));
      Accessory::makeOffsetForData(data, frameEnd);
      continue;
    }
    const long battery = Accessory::seekInByteArray(data.data(), data.size(), 0x85, false);
    if (battery >= 0 && byteAfterIs(data, battery, 1, 0x01) && byteAfterIs(data, battery, 2, 0x00) &&
        byteAfterIs(data, battery, 3, 0x00) && byteAfterIs(data, battery, 4, 0x05)) {
      out.push_back(failed(blueToothError(100, "电池电量不足，请更换电池")));
      Accessory::makeOffsetForData(data, frameEnd);
      continue;
    }
    // Never past the FE: a result frame may begin right after it.
    Accessory::makeOffsetForData(data, std::min<size_t>(2, static_cast<size_t>(fe) + 1));
  }
}

namespace {
constexpr uint8_t kBPMFront[] = {0xFF, 0xFF, 0x02, 0x40, 0xDD, 0x0C, 0x1C};

// Bytes that may begin a result frame, as far as they have come.
bool mayBeginBPMFrame(const uint8_t* data, size_t size) {
  return std::memcmp(data, kBPMFront, std::min(size, sizeof kBPMFront)) == 0;
}

enum class NextFront { none, arriving, whole };

// A frame cut short runs into the front of the next: its one-byte check
// may then hold by chance, with the next frame's bytes. A front begun in
// its last bytes (FF FF on) is told by the bytes after them.
NextFront anotherBPMFront(const kit::Bytes& frame) {
  for (size_t at = 1; at < KSBloodPressureFrameDecoder::kBPMResultLength; ++at) {
    const size_t have = std::min(frame.size() - at, sizeof kBPMFront);
    if (std::memcmp(frame.data() + at, kBPMFront, have) != 0) continue;
    if (have == sizeof kBPMFront) return NextFront::whole;
    if (have >= 2) return NextFront::arriving;
  }
  return NextFront::none;
}

// A notification that begins with a result's whole front.
bool beginsBPMResult(const kit::Bytes& value) {
  return value.size() >= sizeof kBPMFront && std::memcmp(value.data(), kBPMFront, sizeof kBPMFront) == 0;
}
}  // namespace

void KSBloodPressureFrameDecoder::decodeBPM(const kit::Bytes& value, bool acknowledgementAwaited,
                                            std::vector<Event>& out) {
  static const uint8_t kAcknowledgement[] = {'b', 't', ' ', 's', 't', 'a', 'r', 't'};
  if (!measuring_ && beginsWith(value.data(), value.size(), kAcknowledgement, sizeof kAcknowledgement) &&
      acknowledgementAwaited) {
    measuring_ = true;
    out.push_back(said(Event::Kind::acknowledged));
    return;
  }
  if (!measuring_ || !acknowledgement_) return;
  auto& frame = *acknowledgement_;
  // A notification that begins a result begins anew: a result cut short
  // before it never gets its rest.
  if (beginsBPMResult(value) && !frame.empty()) {
    out.push_back(failed(blueToothError(100, "与蓝牙设备交换数据时出错，可能是存在较大干扰")));
    frame.clear();
  }
  frame.insert(frame.end(), value.begin(), value.end());
  for (;;) {
    // Bytes that cannot begin a result frame go at once, so a lost or stray
    // byte costs only its own frame. A frame is read as its last byte
    // arrives, whatever follows it in the same notification.
    size_t from = 0;
    while (from < frame.size() && !mayBeginBPMFrame(frame.data() + from, frame.size() - from)) ++from;
    frame.erase(frame.begin(), frame.begin() + static_cast<long>(from));
    if (frame.size() < kBPMResultLength) return;
    uint8_t x = 0;
    for (int i = 3; i <= 17; ++i) x ^= frame[i];
    const NextFront next = anotherBPMFront(frame);
    if (x == frame[18] && next == NextFront::arriving) return;
    if (x == frame[18] && next == NextFront::none) break;
    // Said, so the member can measure again; a good frame after it still
    // counts for this start command, also one begun inside it.
    out.push_back(failed(blueToothError(100, "与蓝牙设备交换数据时出错，可能是存在较大干扰")));
    frame.erase(frame.begin());
  }
  const kit::Bytes f(frame.begin(), frame.begin() + static_cast<long>(kBPMResultLength));
  acknowledgement_.reset();  // one reading per start command
  if (f[7] == 0xFF && f[8] == 0xFF && f[9] == 0xFF && f[10] == 0xFF) {
    out.push_back(failed(kit::Error::make("MearError", 10, "测量错误，请重新量测！")));
    return;
  }
  const unsigned systolic = f[7] * 256u + f[8];
  const unsigned diastolic = f[9] * 256u + f[10];
  const unsigned pulse = f[13] * 256u + f[14];
  out.push_back(reading(std::to_string(systolic), std::to_string(diastolic), "", std::to_string(pulse)));
}

// --- blocks and fields --------------------------------------------------------

KSBloodPressureCheckAccessory::FinishedBlock KSBloodPressureCheckAccessory::finishedBlock() const {
  std::lock_guard lock(mutex_);
  return finishedBlock_;
}

void KSBloodPressureCheckAccessory::setFinishedBlock(FinishedBlock block) {
  std::lock_guard lock(mutex_);
  finishedBlock_ = std::move(block);
}

KSBloodPressureCheckAccessory::DidStartOrStopMeasureBlock KSBloodPressureCheckAccessory::didStartOrStopMeasureBlock()
    const {
  std::lock_guard lock(mutex_);
  return didStartOrStopMeasureBlock_;
}

void KSBloodPressureCheckAccessory::setDidStartOrStopMeasureBlock(DidStartOrStopMeasureBlock block) {
  std::lock_guard lock(mutex_);
  didStartOrStopMeasureBlock_ = std::move(block);
}

std::shared_ptr<kit::BLECharacteristic> KSBloodPressureCheckAccessory::writeableCharacteristic() const {
  auto peripheral = instrumentPeripheral();
  std::lock_guard lock(mutex_);
  auto it = peripheral ? monitors_.find(peripheral->identifier()) : monitors_.end();
  return it == monitors_.end() ? nullptr : it->second.writeable;
}

std::optional<kit::Bytes> KSBloodPressureCheckAccessory::manualStartMeasureCheckData() const {
  auto peripheral = instrumentPeripheral();
  std::lock_guard lock(mutex_);
  auto it = peripheral ? monitors_.find(peripheral->identifier()) : monitors_.end();
  return it == monitors_.end() ? std::nullopt : it->second.decoder.acknowledgementBuffer();
}

kit::Bytes KSBloodPressureCheckAccessory::bloodPressureMeasureResult() const {
  auto peripheral = instrumentPeripheral();
  std::lock_guard lock(mutex_);
  auto it = peripheral ? monitors_.find(peripheral->identifier()) : monitors_.end();
  return it == monitors_.end() ? kit::Bytes{} : it->second.decoder.frameBuffer();
}

KSBloodPressureCheckAccessory::ManualStartMeasureInstrumentHandler KSBloodPressureCheckAccessory::handler() const {
  std::lock_guard lock(mutex_);
  return manualStartMeasureInstrumentHandler_;
}

std::optional<KSBloodPressureDialect> KSBloodPressureCheckAccessory::dialectOfName(const std::string& name) {
  return KSInstrumentFamilies::of(KSInstrumentFamilyKind::bloodPressure).dialectOf<KSBloodPressureDialect>(name);
}

// --- scan and start command ----------------------------------------------------

void KSBloodPressureCheckAccessory::startDiscoveringBloodPressureServices(
    const std::optional<std::vector<std::string>>& serviceUUIDs, FinishedBlock measureFinishedBlock,
    const DidStartDiscoveringResultBlock& block) {
  isAlreadyStartMeasuring_ = false;
  bluetoothManager()->cleanUpConnection();
  startDiscoveringServices(serviceUUIDs, block);
  setFinishedBlock(std::move(measureFinishedBlock));
}

void KSBloodPressureCheckAccessory::startMeasureBloodPressureWithCompletionHandler(
    ManualStartMeasureInstrumentHandler handler) {
  KS_ASSERT_MAIN_QUEUE();
  auto manager = bluetoothManager();
  // The monitor this accessory connected, never another the central heard.
  auto peripheral = instrumentPeripheral();
  auto characteristic = writeableCharacteristic();
  if (!peripheral || !characteristic) {
    if (handler) handler(blueToothError(123, kInstrumentNotWorkingMessage));
    return;
  }
  {
    std::lock_guard lock(mutex_);
    manualStartMeasureInstrumentHandler_ = std::move(handler);
  }
  auto weak = weakAs<KSBloodPressureCheckAccessory>();
  // The handler stays: a late acknowledgement still reaches it. The screen
  // says so and lets the monitor go.
  const uint64_t command = watchStartCommand(kStartAnswerTicks, [weak] {
    auto self = weak.lock();
    if (!self) return;
    if (auto h = self->handler())
      h(kit::Error::make(kStartUnansweredDomain, 123, "发送的测量命名无法得到血压计的反馈"));
  });
  // The buffers belong to the central's queue: they are reset there, ahead of
  // any answer to the command written below.
  manager->centralConnectQueue()->execute([weak, command, id = peripheral->identifier()] {
    auto self = weak.lock();
    if (!self) return;
    self->isAlreadyStartMeasuring_ = false;
    {
      std::lock_guard lock(self->mutex_);
      self->monitors_[id].decoder.expectAcknowledgement();
    }
    self->acknowledgedCommand_ = command;
  });
  if (dialectOfName(peripheral->name()) == KSBloodPressureDialect::bpm) {
    peripheral->writeValue(kBPMStartCommand, characteristic, kit::BLEWriteType::withoutResponse);
  } else {
    peripheral->writeValue(kSPPLEStartCommand, characteristic, kit::BLEWriteType::withResponse);
  }
}

void KSBloodPressureCheckAccessory::acknowledgeStart() {
  isAlreadyStartMeasuring_ = true;
  if (auto h = handler()) h(std::nullopt);
  startCommandAnswered(acknowledgedCommand_);
}

// --- central events --------------------------------------------------------------

void KSBloodPressureCheckAccessory::centralManagerDidConnectPeripheral(
    kit::BLECentral& central, const std::shared_ptr<kit::BLEPeripheral>& peripheral) {
  assertOnCentralQueue();
  if (!takeConnectedPeripheral(peripheral)) return;
  {
    // Bytes of an earlier connection are no start of this one's frames.
    std::lock_guard lock(mutex_);
    auto& monitor = monitors_[peripheral->identifier()];
    monitor.decoder.reset();
    monitor.decoder.setMeasuring(isAlreadyStartMeasuring_);
  }
  KSBluetoothCheckAccessory::centralManagerDidConnectPeripheral(central, peripheral);
}

void KSBloodPressureCheckAccessory::forgetPeripheralState(const std::string& identifier) {
  if (auto it = monitors_.find(identifier); it != monitors_.end()) it->second.writeable.reset();
}

void KSBloodPressureCheckAccessory::peripheralDidDiscoverServices(const std::shared_ptr<kit::BLEPeripheral>& peripheral,
                                                                  const kit::OptError&) {
  assertOnCentralQueue();
  if (!isOwnInstrument(peripheral)) return;
  for (const auto& service : peripheral->services()) {
    if (service->uuid() == kServiceFFF0) {
      peripheral->discoverCharacteristics(std::vector<kit::BLEUUID>{kNotifyFFF2, kWriteFFF1}, service);
    } else if (service->uuid() == kService18F0) {
      peripheral->discoverCharacteristics(std::vector<kit::BLEUUID>{kWrite2AF1, kNotify2AF0}, service);
    }
  }
}

void KSBloodPressureCheckAccessory::peripheralDidDiscoverCharacteristicsForService(
    const std::shared_ptr<kit::BLEPeripheral>& peripheral, const std::shared_ptr<kit::BLEService>& service,
    const kit::OptError&) {
  assertOnCentralQueue();
  if (!isOwnInstrument(peripheral)) return;
  kit::BLEUUID notify, write;
  if (service->uuid() == kServiceFFF0) {
    notify = kNotifyFFF2;
    write = kWriteFFF1;
  } else if (service->uuid() == kService18F0) {
    notify = kNotify2AF0;
    write = kWrite2AF1;
  } else {
    return;
  }
  for (const auto& characteristic : service->characteristics()) {
    if (characteristic->uuid() == notify) {
      peripheral->setNotifyValue(true, characteristic);
    } else if (characteristic->uuid() == write) {
      std::lock_guard lock(mutex_);
      monitors_[peripheral->identifier()].writeable = characteristic;
    }
  }
}

void KSBloodPressureCheckAccessory::peripheralDidUpdateValueForCharacteristic(
    const std::shared_ptr<kit::BLEPeripheral>& peripheral,
    const std::shared_ptr<kit::BLECharacteristic>& characteristic, const kit::OptError& error) {
  assertOnCentralQueue();
  // Another monitor in range is none of this accessory's.
  if (error || !isOwnInstrument(peripheral)) return;
  updateBloodPressureValueForCharacteristic(peripheral, characteristic->value());
}

// --- frames -------------------------------------------------------------------------

void KSBloodPressureCheckAccessory::updateBloodPressureValueForCharacteristic(
    const std::shared_ptr<kit::BLEPeripheral>& peripheral, const kit::Bytes& value) {
  const bool awaited = handler() != nullptr;
  std::vector<Event> events;
  {
    std::lock_guard lock(mutex_);
    auto& decoder = monitors_[peripheral->identifier()].decoder;
    decoder.setMeasuring(isAlreadyStartMeasuring_);
    events = decoder.decode(value, dialectOfName(peripheral->name()), awaited);
    isAlreadyStartMeasuring_ = decoder.isMeasuring();
  }
  for (const auto& event : events) {
    switch (event.kind) {
      case Event::Kind::acknowledged: acknowledgeStart(); break;
      case Event::Kind::started:
      case Event::Kind::stopped:
        if (auto block = didStartOrStopMeasureBlock()) block(event.kind == Event::Kind::started);
        break;
      case Event::Kind::reading:
      case Event::Kind::failed:
        if (auto block = finishedBlock())
          block(event.error, event.systolic, event.diastolic, event.measuringTime, event.pulse, peripheral);
        break;
    }
  }
}

void KSBloodPressureCheckAccessory::decodeForYiShunWithCharacteristic(const kit::Bytes& value) {
  const long start = seekInByteArray(value.data(), value.size(), 0xD0, true);
  if (start < 0 || value.size() - static_cast<size_t>(start) != 9) return;
  const uint8_t* f = value.data() + start;
  if (f[3] != 0xCC || f[8] != crc8MaximBitwise(f + 3, 5)) return;
  if (auto block = finishedBlock())
    block(std::nullopt, std::to_string(f[4]), std::to_string(f[5]), "", std::to_string(f[6]), nullptr);
}

// --- byte buffers ----------------------------------------------------------------------

long KSBloodPressureCheckAccessory::seekInByteArray(const uint8_t* bytes, size_t totalLength, uint8_t target,
                                                    bool shouldRevert) {
  if (!bytes || totalLength == 0) return -1;
  if (shouldRevert) {
    for (size_t i = totalLength; i-- > 0;)
      if (bytes[i] == target) return static_cast<long>(i);
    return -1;
  }
  const void* found = std::memchr(bytes, target, totalLength);
  return found ? static_cast<const uint8_t*>(found) - bytes : -1;
}

void KSBloodPressureCheckAccessory::makeOffsetForData(kit::Bytes& data, size_t offsetCount) {
  data.erase(data.begin(), data.begin() + static_cast<long>(std::min(offsetCount, data.size())));
}
