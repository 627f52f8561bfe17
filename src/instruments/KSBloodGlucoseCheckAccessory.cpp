#include "instruments/KSBloodGlucoseCheckAccessory.h"

#include <algorithm>
#include <array>
#include <functional>

#include "kit/runtime/run_loop.h"

namespace {
const std::string kSJMEPG = "SJM.EPG";
const std::string kFinltop = "finltop";
const std::string kSPPLE = "SPPLE";
constexpr kit::BLEUUID kFF60{0xFF60}, kFF61{0xFF61}, kFFF2{0xFFF2};
const kit::Bytes kFinltopStartCommand{0x4F, 0xFF, 0xFF, 0xFF, 0x02, 0xFF, 0xFF, 0xB2};
}  // namespace

// --- the frame decoder ------------------------------------------------------------

namespace {

using Front = KSFrameStream::Front;
using Span = KSFrameStream::Span;
constexpr auto matchesFrom = KSFrameStream::matchesFrom;

// A "SJM.EPG" reading is a header whose byte 0 has a low nibble other than
// F and whose bytes 7-8 are 06 01, the value at byte 10, then any bytes and
// last the XOR of all before it: 11 bytes or more, never more than the
// meter's gathered bytes may hold. Its length is told only by that check,
// so a value byte equal to the XOR so far may look like an end. The value
// lies at byte 10 whatever the split: a reading is read as soon as its
// check holds, and where it ends is told after: where the bytes after it are
// none, begin a whole reading, or begin one still arriving. Bytes that
// cannot begin a reading are dropped as soon as that shows, so a damaged
// frame costs only itself.
constexpr size_t kSJMEPGShortest = 11, kSJMEPGLongest = 128;
constexpr size_t kSJMEPGHeaderLength = 9;  // through its 06 01

bool sjmEpgHeader(Span f) { return !f.empty() && (f[0] & 0x0F) != 0x0F && matchesFrom(f, 7, {0x06, 0x01}); }

// The lengths, shortest first, at which the front passes the check.
template <class Visit>
void sjmEpgEnds(Span f, Visit&& visit) {
  uint8_t x = 0;
  const size_t n = std::min(f.size(), kSJMEPGLongest);
  for (size_t i = 0; i < n; ++i) {
    if (i + 1 >= kSJMEPGShortest && f[i] == x && visit(i + 1)) return;
    x ^= f[i];
  }
}

// Readings made of notifications that each passed the check alone and
// were no reading: two such pieces always pass the check joined, so their
// join is no evidence. `joined(at, length)`: a reading of `length` bytes at
// `at` of the front would begin where one such notification began and end
// where one ended. A longer reading that the bridge cut where its XOR
// happened to hold still reads: only its last piece must not be one.
using Joined = std::function<bool(size_t at, size_t length)>;

// The length of the first whole reading at `at`, 0 for none.
size_t sjmEpgFirstEnd(Span f, size_t at, const Joined& joined) {
  size_t end = 0;
  if (sjmEpgHeader(f.subspan(at)))
    sjmEpgEnds(f.subspan(at), [&](size_t length) { return !joined(at, length) && (end = length) != 0; });
  return end;
}

// Where whole readings begin in a front, and where their first check ends,
// looked at once for the places a split may ask about: two readings' worth
// at most.
class SjmEpgStarts {
 public:
  static constexpr size_t kReach = 2 * kSJMEPGLongest;

  SjmEpgStarts(Span f, const Joined& joined) : f_(f), joined_(joined), n_(std::min(f.size(), kReach)) {
    next_[n_] = kNone;
    for (size_t p = n_; p-- > 0;) {
      end_[p] = static_cast<uint16_t>(sjmEpgFirstEnd(f, p, joined));
      next_[p] = end_[p] ? static_cast<uint16_t>(p) : next_[p + 1];
    }
  }
  // A whole reading begins at `at`.
  bool wholeAt(size_t at) const { return at < n_ ? end_[at] != 0 : sjmEpgFirstEnd(f_, at, joined_) != 0; }
  // The first place after the start where a whole reading begins, before
  // `before`; 0 when there is none.
  size_t wholeAfter(size_t before) const {
    const size_t p = n_ > 1 ? next_[1] : kNone;
    return p < before ? p : 0;
  }
  // A reading may still be arriving from somewhere at or after `from`.
  bool arrivingFrom(size_t from) const {
    for (size_t p = from; p < n_; ++p)
      if (arriving(p)) return true;
    return false;
  }
  // A reading may still be arriving from `at`: its header holds so far, no
  // end has come, and no whole reading begins after its start.
  bool arriving(size_t at) const {
    return at < n_ && f_.size() - at < kSJMEPGLongest && sjmEpgHeader(f_.subspan(at)) && next_[at] == kNone;
  }

 private:
  static constexpr uint16_t kNone = 0xFFFF;
  Span f_;
  const Joined& joined_;
  size_t n_;
  std::array<uint16_t, kReach + 1> next_;
  std::array<uint16_t, kReach + 1> end_;
};

// `closing`: nothing more will follow these bytes.
Front sjmEpgFront(Span f, bool closing, const Joined& joined) {
  if (!sjmEpgHeader(f)) return Front::noFrame();
  const SjmEpgStarts starts(f, joined);
  // The first split whose rest is empty or begins a whole reading, and the
  // first whose rest begins one still arriving.
  size_t first = 0, taken = 0, arriving = 0;
  sjmEpgEnds(f, [&](size_t length) {
    if (joined(0, length)) return false;
    if (length == f.size() || starts.wholeAt(length)) taken = length;
    else if (!arriving && starts.arriving(length)) arriving = length;
    if (!first) first = length;
    return taken != 0;
  });
  if (!first) {
    // A whole reading begun inside the front shows the front was damaged.
    if (const size_t p = starts.wholeAfter(f.size())) return Front::noFrame(p);
    return closing ? Front::noFrame() : Front::incomplete();
  }
  // The check holds at the end of what has come, past the first end: no
  // evidence the reading ends there when a reading may be arriving after
  // the first end. The reading is read now and the rest kept.
  if (!closing && taken == f.size() && taken != first) {
    if (arriving) return Front::frame(arriving);
    if (f.size() < kSJMEPGLongest && starts.arrivingFrom(first)) return Front::settled(first);
  }
  if (taken) return Front::frame(taken);
  // No end of the front is followed by a reading. A whole reading whose
  // header was in by the front's first end shows the front was damaged.
  // Else the front's check held first: its value is read whatever follows,
  // and its bytes begin no other reading (the check byte of a reading
  // before a copy that lost a byte often begins one that passes).
  if (const size_t inner = starts.wholeAfter(first); inner && inner + kSJMEPGHeaderLength <= first)
    return Front::noFrame(inner);
  // A first end whose rest may begin a reading still arriving is read now
  // and split when the rest tells, unless the rest outgrows what may be
  // gathered: then it is split there.
  if (!closing && arriving == first && f.size() < kSJMEPGLongest) return Front::settled(first);
  return Front::frame(first);
}

// "SPPLE" frames begin "SN" and a count; they end at the first byte, past
// the counted ones, that is their sum. A front still waiting for its sum
// is given up once a whole frame begins after it.
size_t sppleFrameLength(Span f) {
  if (f.size() < 4 || f[0] != 'S' || f[1] != 'N') return 0;
  const size_t count = f[2];
  unsigned sum = 0;
  for (size_t i = 3; i < f.size(); ++i) {
    if (i >= count + 3 && f[i] == static_cast<uint8_t>(sum)) return i + 1;
    if (i < count + 3) sum += f[i];
  }
  return 0;
}

Front sppleFront(Span f) {
  if (!matchesFrom(f, 0, {'S', 'N'})) return Front::noFrame();
  if (const size_t length = sppleFrameLength(f)) return Front::frame(length);
  for (size_t p = 1; p + 4 <= f.size(); ++p)
    if (sppleFrameLength(f.subspan(p))) return Front::noFrame(p);
  return Front::incomplete();
}

constexpr size_t kFinltopCheckLength = 8;
constexpr size_t kFinltopResultLength = 18;

// "finltop" frames: the check frame 5F 06 b2 b3 02 b5 b6 and a byte, the
// result frame 51 06 0A 00 and 14 bytes. Any other byte begins neither.
// A result frame carries no check: one that holds the head of another, or
// a value the meter cannot show, was damaged and is dropped byte by byte.
constexpr double kFinltopLowest = 1.1, kFinltopHighest = 33.3;  // mmol/L

double finltopGlucose(Span frame) { return (frame[9] * 256 + frame[10]) / 10.0; }

enum class FinltopHead { none, arriving, whole };

// The head of a result (51 06 0A 00) or check frame (5F 06 b2 b3 02) at
// `at`, as far as the bytes have come.
FinltopHead finltopHeadAt(Span f, size_t at) {
  size_t length = 0;
  if (matchesFrom(f, at, {0x51, 0x06, 0x0A, 0x00})) length = 4;
  else if (matchesFrom(f, at, {0x5F, 0x06}) && matchesFrom(f, at + 4, {0x02})) length = 5;
  if (!length) return FinltopHead::none;
  return at + length <= f.size() ? FinltopHead::whole : FinltopHead::arriving;
}

// `closing`: nothing more will follow these bytes.
Front finltopFront(Span f, bool closing) {
  if (matchesFrom(f, 0, {0x5F, 0x06}) && matchesFrom(f, 4, {0x02}))
    return f.size() >= kFinltopCheckLength ? Front::frame(kFinltopCheckLength) : Front::incomplete();
  if (!matchesFrom(f, 0, {0x51, 0x06, 0x0A, 0x00})) return Front::noFrame();
  if (f.size() < kFinltopResultLength) return Front::incomplete();
  // With no check, a result is told by its head and range alone: one that
  // runs into a whole head of the next lost bytes of its own. The front of
  // such a head in its last bytes, with bytes after it, waits for the
  // head's other bytes; a notification that begins with a whole frame shows
  // none came. With nothing after it, the result is read, and the head's
  // bytes are kept: the next notification may complete the next frame.
  size_t headArriving = 0;
  for (size_t at = 1; at < kFinltopResultLength; ++at) {
    const FinltopHead head = finltopHeadAt(f, at);
    if (head == FinltopHead::whole) return Front::noFrame();
    if (head == FinltopHead::arriving && !headArriving) headArriving = at;
  }
  if (headArriving && !closing && f.size() > kFinltopResultLength) return Front::incomplete();
  const double glucose = finltopGlucose(f);
  if (glucose < kFinltopLowest || glucose > kFinltopHighest) return Front::noFrame();
  if (headArriving && !closing) return Front::frameEndingAt(headArriving, kFinltopResultLength);
  return Front::frame(kFinltopResultLength);
}

uint8_t xorOf(const uint8_t* bytes, size_t count) {
  uint8_t x = 0;
  for (size_t i = 0; i < count; ++i) x ^= bytes[i];
  return x;
}

}  // namespace

std::vector<KSBloodGlucoseFrameDecoder::Output> KSBloodGlucoseFrameDecoder::decode(const kit::Bytes& value,
                                                                                   KSBloodGlucoseDialect dialect) {
  std::vector<Output> out;
  auto front = [&](Span f, bool closing) {
    switch (dialect) {
      case KSBloodGlucoseDialect::sjmEpg:
        return sjmEpgFront(f, closing, [&](size_t at, size_t length) { return stream_.joinsChecked(f, at, length); });
      case KSBloodGlucoseDialect::spple: return sppleFront(f);
      case KSBloodGlucoseDialect::finltop: return finltopFront(f, closing);
    }
    return Front::noFrame();
  };
  auto take = [&](Span frame) {
    Output o;
    if (dialect == KSBloodGlucoseDialect::finltop) {
      if (frame[0] == 0x5F) {
        o.reply = {0x4F, 0x06, frame[2], frame[3], 0x03, frame[5], frame[6], 0xFE, 0x00};
        o.reply[8] = xorOf(o.reply.data(), 8);
      } else {
        o.glucose = finltopGlucose(frame);
      }
    } else {
      o.glucose = glucoseOfFrame(frame.data(), frame.size(), dialect);
    }
    if (o.glucose || !o.reply.empty()) out.push_back(std::move(o));
  };
  auto settle = [&] {
    stream_.feed(
        {}, [&](Span f, size_t) { return front(f, true); }, take);
    stream_.reset();
  };
  if (const auto kind = front(value, false).kind; kind == Front::Kind::frame || kind == Front::Kind::settled) {
    // A notification that begins with a whole frame (one that passes the
    // check alone and is a reading does) begins anew, whatever was gathered
    // before it: what those bytes hold is settled.
    settle();
  }
  // One that passes the check alone and is no reading may be a frame of
  // another kind or, once in 256 cuts, a piece of a longer reading: it is
  // gathered, but never joined to another such piece into one.
  const bool checkedAlone = dialect == KSBloodGlucoseDialect::sjmEpg && isValidFrame(value, dialect) &&
                            !glucoseOfFrame(value.data(), value.size(), dialect);
  stream_.feed(
      value, [&](Span f, size_t) { return front(f, false); }, take, checkedAlone);
  return out;
}

bool KSBloodGlucoseFrameDecoder::isValidFrame(const kit::Bytes& bytes, KSBloodGlucoseDialect dialect) {
  const size_t n = bytes.size();
  if (n < 3) return false;
  switch (dialect) {
    case KSBloodGlucoseDialect::sjmEpg: return bytes[n - 1] == xorOf(bytes.data(), n - 1);
    case KSBloodGlucoseDialect::spple: {
      const size_t count = bytes[2];
      if (bytes[0] != 0x53 || bytes[1] != 0x4E || n < 4 || n < count + 3) return false;
      unsigned sum = 0;
      for (size_t i = 3; i < 3 + count; ++i) sum += bytes[i];
      return bytes[n - 1] == static_cast<uint8_t>(sum);
    }
    case KSBloodGlucoseDialect::finltop: return false;
  }
  return false;
}

std::optional<double> KSBloodGlucoseFrameDecoder::glucoseOfFrame(const uint8_t* bytes, size_t length,
                                                                 KSBloodGlucoseDialect dialect) {
  switch (dialect) {
    case KSBloodGlucoseDialect::sjmEpg:
      if (length >= 11 && (bytes[0] & 0x0F) != 0x0F && bytes[7] == 0x06 && bytes[8] == 0x01) return bytes[10] / 10.0;
      return std::nullopt;
    case KSBloodGlucoseDialect::spple:
      // An "SPPLE" frame (13 bytes or more, byte 5 = 04) is recognised, but
      // where it carries the glucose is not known: no reading rather than 0.0.
    case KSBloodGlucoseDialect::finltop: return std::nullopt;
  }
  return std::nullopt;
}

// --- the accessory ------------------------------------------------------------------

std::optional<KSBloodGlucoseDialect> KSBloodGlucoseCheckAccessory::dialectOfName(const std::string& name) {
  return KSInstrumentFamilies::of(KSInstrumentFamilyKind::bloodGlucose).dialectOf<KSBloodGlucoseDialect>(name);
}

bool KSBloodGlucoseCheckAccessory::speaksWith(std::string_view ownName) const {
  return ownName == kSJMEPG || ownName == kFinltop || ownName == kSPPLE;
}

void KSBloodGlucoseCheckAccessory::startDiscoveringBloodGlucoseServices(
    const std::optional<std::vector<std::string>>& serviceUUIDs, FinishedBlock measureFinishedBlock,
    const DidStartDiscoveringResultBlock& didStartDiscoveringResultBlock) {
  {
    std::lock_guard lock(mutex_);
    meters_.clear();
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
  auto peripheral = instrumentPeripheral();
  std::lock_guard lock(mutex_);
  auto it = peripheral ? meters_.find(peripheral->identifier()) : meters_.end();
  return it == meters_.end() ? nullptr : it->second.readCharacteristic;
}

kit::Bytes KSBloodGlucoseCheckAccessory::receivedDataContainer() const {
  auto peripheral = instrumentPeripheral();
  std::lock_guard lock(mutex_);
  auto it = peripheral ? meters_.find(peripheral->identifier()) : meters_.end();
  return it == meters_.end() ? kit::Bytes{} : it->second.decoder.gathered();
}

void KSBloodGlucoseCheckAccessory::centralManagerDidConnectPeripheral(
    kit::BLECentral& central, const std::shared_ptr<kit::BLEPeripheral>& peripheral) {
  assertOnCentralQueue();
  if (!takeConnectedPeripheral(peripheral) || yieldsToCandidate(peripheral)) return;
  {
    // A new connection starts with nothing gathered.
    std::lock_guard lock(mutex_);
    meters_[peripheral->identifier()] = Meter{};
  }
  KSBluetoothCheckAccessory::centralManagerDidConnectPeripheral(central, peripheral);
}

void KSBloodGlucoseCheckAccessory::forgetPeripheralState(const std::string& identifier) { meters_.erase(identifier); }

void KSBloodGlucoseCheckAccessory::peripheralDidDiscoverServices(const std::shared_ptr<kit::BLEPeripheral>& peripheral,
                                                                 const kit::OptError&) {
  assertOnCentralQueue();
  if (!isOwnInstrument(peripheral)) return;
  for (auto& service : peripheral->services()) peripheral->discoverCharacteristics(std::nullopt, service);
}

void KSBloodGlucoseCheckAccessory::peripheralDidDiscoverCharacteristicsForService(
    const std::shared_ptr<kit::BLEPeripheral>& peripheral, const std::shared_ptr<kit::BLEService>& service,
    const kit::OptError&) {
  assertOnCentralQueue();
  if (!isOwnInstrument(peripheral)) return;
  const std::string name = peripheral->name();
  for (auto& c : service->characteristics()) {
    const auto uuid = c->uuid();
    if (name == kSJMEPG && uuid == kFF61) {
      peripheral->setNotifyValue(true, c);
    } else if (name == kFinltop && (uuid == kFF60 || uuid == kFF61)) {
      if (uuid == kFF61) {
        std::lock_guard lock(mutex_);
        meters_[peripheral->identifier()].readCharacteristic = c;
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
  if (!isOwnInstrument(peripheral)) return;
  if (peripheral->name() != kFinltop || characteristic->uuid() != kFF61 || !characteristic->isNotifying()) return;
  std::weak_ptr<KSBloodGlucoseCheckAccessory> weak = sharedAs<KSBloodGlucoseCheckAccessory>();
  std::weak_ptr<kit::BLEPeripheral> meter = peripheral;
  kit::dispatchMainAfter(kStartCommandDelay, [weak, meter] {
    auto self = weak.lock();
    auto p = meter.lock();
    if (self && p) self->writeStartCommand(p);
  });
}

void KSBloodGlucoseCheckAccessory::writeStartCommand(const std::shared_ptr<kit::BLEPeripheral>& meter) {
  // To the meter that subscribed, and only while it is still this
  // accessory's connected meter.
  if (meter != instrumentPeripheral()) return;
  std::shared_ptr<kit::BLECharacteristic> characteristic;
  {
    std::lock_guard lock(mutex_);
    if (auto it = meters_.find(meter->identifier()); it != meters_.end())
      characteristic = it->second.readCharacteristic;
  }
  if (!characteristic) return;
  meter->writeValue(kFinltopStartCommand, characteristic, kit::BLEWriteType::withResponse);
}

void KSBloodGlucoseCheckAccessory::peripheralDidUpdateValueForCharacteristic(
    const std::shared_ptr<kit::BLEPeripheral>& peripheral,
    const std::shared_ptr<kit::BLECharacteristic>& characteristic, const kit::OptError& error) {
  assertOnCentralQueue();
  // Another meter in range is none of this accessory's: its bytes are
  // neither gathered nor answered.
  if (error || !isOwnInstrument(peripheral)) return;
  updateBloodGlucoseValueForCharacteristic(peripheral, characteristic->value(), peripheral->name());
}

void KSBloodGlucoseCheckAccessory::updateBloodGlucoseValueForCharacteristic(
    const std::shared_ptr<kit::BLEPeripheral>& peripheral, const kit::Bytes& value, const std::string& peripheralName) {
  if (!peripheral) return;
  const auto dialect = dialectOfName(peripheralName);
  if (!dialect) return;
  std::vector<KSBloodGlucoseFrameDecoder::Output> frames;
  std::shared_ptr<kit::BLECharacteristic> replyTo;
  {
    std::lock_guard lock(mutex_);
    auto& meter = meters_[peripheral->identifier()];
    frames = meter.decoder.decode(value, *dialect);
    replyTo = meter.readCharacteristic;
  }
  for (const auto& out : frames) {
    if (!out.reply.empty() && replyTo) peripheral->writeValue(out.reply, replyTo, kit::BLEWriteType::withResponse);
    if (!out.glucose) continue;
    if (auto block = finishedBlock()) block(std::nullopt, kit::Value(), *out.glucose, peripheral);
  }
}

bool KSBloodGlucoseCheckAccessory::checkoutByteDataValidity(const kit::Bytes& bytes,
                                                            const std::string& peripheralName) {
  const auto dialect = dialectOfName(peripheralName);
  return dialect && KSBloodGlucoseFrameDecoder::isValidFrame(bytes, *dialect);
}

std::optional<double> KSBloodGlucoseCheckAccessory::handleReceivedDataBytes(const uint8_t* bytes, size_t length,
                                                                            const std::string& peripheralName) {
  const auto dialect = dialectOfName(peripheralName);
  return dialect ? KSBloodGlucoseFrameDecoder::glucoseOfFrame(bytes, length, *dialect) : std::nullopt;
}
