/*
 * Polls the connected thermometer from a main-thread timer and turns its answers into readings on
 * the central queue. Connecting leads to service discovery, then to characteristic discovery,
 * which stores the FFF7 that polling needs; a measurement started before that fails at once.
 * Polled, initial and notified values all arrive in one callback, which decodes them by the
 * accepted name's dialect and calls the fetch block. The blocks and the characteristic map are
 * used by both threads, so mutex_ guards them.
 */
#include "instruments/KSTemperatureCheckAccessory.h"

#include <fmt/format.h>

#include <cstdio>
#include <mutex>

#include "kit/runtime/thread_check.h"
#include "kit/runtime/timer.h"

namespace {
constexpr kit::BLEUUID kFFF7{0xFFF7};
}  // namespace

KSTemperatureCheckAccessory::~KSTemperatureCheckAccessory() {
  if (temperatureFetcherTimer_) temperatureFetcherTimer_->invalidate();
}

void KSTemperatureCheckAccessory::startDiscoveringTemperatureServices(
    const std::optional<std::vector<std::string>>& serviceUUIDs,
    const DidStartDiscoveringResultBlock& didStartDiscoveringResultBlock) {
  bluetoothManager()->cleanUpConnection();
  startDiscoveringServices(serviceUUIDs, didStartDiscoveringResultBlock);
}

std::shared_ptr<kit::BLECharacteristic> KSTemperatureCheckAccessory::readCharacteristic() const {
  // Asked before mutex_ is taken, so that any locking inside that call is not nested in this one.
  // The result is null while no thermometer is connected or its FFF7 has not been discovered.
  auto peripheral = instrumentPeripheral();
  std::lock_guard lock(mutex_);
  auto it = peripheral ? readCharacteristics_.find(peripheral->identifier()) : readCharacteristics_.end();
  return it == readCharacteristics_.end() ? nullptr : it->second;
}

KSTemperatureCheckAccessory::FetchResultBlock KSTemperatureCheckAccessory::fetchResultBlock() const {
  std::lock_guard lock(mutex_);
  return fetchResultBlock_;
}

void KSTemperatureCheckAccessory::setFetchResultBlock(FetchResultBlock block) {
  std::lock_guard lock(mutex_);
  fetchResultBlock_ = std::move(block);
}

void KSTemperatureCheckAccessory::fetchResultWithFinishedBlock(FetchResultBlock finishedBlock,
                                                               WriteDataResultBlock writeDataResultBlock) {
  KS_ASSERT_MAIN_QUEUE();
  {
    std::lock_guard lock(mutex_);
    writeDataResultBlock_ = writeDataResultBlock;
  }
  // readCharacteristic() locks mutex_ itself, hence the closed scope above. On this failure the
  // earlier fetch block and poll timer are left as they were, and the write block is called here
  // on the main queue.
  if (!readCharacteristic()) {
    if (writeDataResultBlock)
      writeDataResultBlock(kit::Error::make(kKSErrorCodeBlueToothErrorDomain, 123, kInstrumentNotWorkingMessage));
    return;
  }
  {
    std::lock_guard lock(mutex_);
    fetchResultBlock_ = std::move(finishedBlock);
  }
  // A second start replaces the poll; without this, two timers would read the same characteristic.
  if (temperatureFetcherTimer_) temperatureFetcherTimer_->invalidate();
  // The timer holds the accessory weakly, so the accessory's end stops it.
  std::weak_ptr<KSTemperatureCheckAccessory> weak = sharedAs<KSTemperatureCheckAccessory>();
  temperatureFetcherTimer_ = kit::Timer::scheduledTimer(kPollInterval, true, [weak](kit::Timer& timer) {
    if (auto self = weak.lock()) self->postInstrumentsForTemperature();
    else timer.invalidate();
  });
}

void KSTemperatureCheckAccessory::postInstrumentsForTemperature() {
  // The value is not returned here but arrives later in peripheralDidUpdateValueForCharacteristic.
  // A tick without a connection is just skipped and the timer runs on, so polling picks up again
  // after a reconnect.
  KS_ASSERT_MAIN_QUEUE();
  auto peripheral = instrumentPeripheral();
  auto characteristic = readCharacteristic();
  // Nothing to read from while no thermometer is connected.
  if (!peripheral || !peripheral->isConnected() || !characteristic) return;
  peripheral->readValue(characteristic);
}

void KSTemperatureCheckAccessory::centralManagerDidConnectPeripheral(
    kit::BLECentral& central, const std::shared_ptr<kit::BLEPeripheral>& peripheral) {
  assertOnCentralQueue();
  // A peripheral that is not taken goes no further: the base class never hears of the connection
  // from here.
  if (!takeConnectedPeripheral(peripheral)) return;
  KSBluetoothCheckAccessory::centralManagerDidConnectPeripheral(central, peripheral);
}

void KSTemperatureCheckAccessory::forgetPeripheralState(const std::string& identifier) {
  // Until characteristics are discovered again, readCharacteristic() finds nothing for this
  // thermometer and poll ticks do nothing.
  readCharacteristics_.erase(identifier);
}

void KSTemperatureCheckAccessory::peripheralDidDiscoverServices(const std::shared_ptr<kit::BLEPeripheral>& peripheral,
                                                                const kit::OptError&) {
  assertOnCentralQueue();
  if (!isOwnInstrument(peripheral)) return;
  // No filter is given, because the next step looks at each characteristic's properties and not
  // just at FFF7.
  for (auto& service : peripheral->services()) peripheral->discoverCharacteristics(std::nullopt, service);
}

void KSTemperatureCheckAccessory::peripheralDidDiscoverCharacteristicsForService(
    const std::shared_ptr<kit::BLEPeripheral>& peripheral, const std::shared_ptr<kit::BLEService>& service,
    const kit::OptError&) {
  assertOnCentralQueue();
  if (!isOwnInstrument(peripheral)) return;
  for (auto& c : service->characteristics()) {
    if (c->uuid() == kFFF7) {
      std::lock_guard lock(mutex_);
      readCharacteristics_[peripheral->identifier()] = c;
    }
    // These reads and notifications bring values without the poll timer, so a reading can reach a
    // fetch block before any measurement is started.
    if (c->properties() == kit::kBLEPropertyRead) peripheral->readValue(c);
    else if (c->properties() == kit::kBLEPropertyNotify) peripheral->setNotifyValue(true, c);
  }
}

// Finds the mode byte by dialect and length; the whole degrees and the hundredths are the two
// bytes after it. The exact length checks keep all three inside the frame: a 13-byte frame uses
// bytes 8 to 10, a 12-byte one 7 to 9. With 36 and 57 there, 3657 / 10 gives 365 tenths and the
// text "36.5": the last digit is cut off, not rounded.
std::optional<KSTemperatureCheckAccessory::Reading> KSTemperatureCheckAccessory::decodeFrame(
    const kit::Bytes& v, KSThermometerDialect dialect, kit::BLEUUID characteristic) {
  size_t at = 0;  // index of the mode byte
  switch (dialect) {
    case KSThermometerDialect::tv221u:
      if (v.size() == 13) at = 8;
      else if (v.size() == 12) at = 7;
      else return std::nullopt;
      break;
    case KSThermometerDialect::iBT11:
      if (v.size() != 8 || characteristic != kFFF7) return std::nullopt;
      // The sum is computed as int, so it must be cut to its low byte before comparing. Bytes
      // 0x01, 0xF0 and 0x00 plus 0x3A make 0x12B, so the last byte has to be 0x2B.
      if (v[7] != static_cast<uint8_t>(v[4] + v[5] + v[6] + 0x3A)) return std::nullopt;
      at = 4;
      break;
  }
  const long mode = v[at];
  const int integer = v[at + 1], hundredths = v[at + 2];
  // These marks must be caught before the arithmetic, which would show them as 240.0 and 224.0
  // degrees.
  if (integer == 0xF0 && hundredths == 0) return Reading{mode, "HI"};
  if (integer == 0xE0 && hundredths == 0) return Reading{mode, "LO"};
  // In whole hundredths: 36.30 must show 36.3, which a binary fraction
  // truncated to tenths would turn into 36.2.
  const int tenths = (integer * 100 + hundredths) / 10;
  return Reading{mode, fmt::format("{}.{}", tenths / 10, tenths % 10)};
}

void KSTemperatureCheckAccessory::peripheralDidUpdateValueForCharacteristic(
    const std::shared_ptr<kit::BLEPeripheral>& peripheral,
    const std::shared_ptr<kit::BLECharacteristic>& characteristic, const kit::OptError& error) {
  assertOnCentralQueue();
  // A failed read leaves the characteristic's earlier value: no reading.
  if (error) return;
  // The dialect of the name the thermometer was accepted by, not of the
  // name the peripheral gives itself; nothing from another peripheral.
  const auto instrument = connectedInstrument();
  if (!instrument || instrument->peripheral != peripheral || !instrument->dialect) return;
  const auto* dialect = std::get_if<KSThermometerDialect>(&*instrument->dialect);
  if (!dialect) {
    // Frames can come several times a second, so the message is printed once per run of the
    // program.
    static std::once_flag told;
    std::call_once(
        told, [] { std::fprintf(stderr, "kestova: a thermometer of no known dialect: its frames are dropped\n"); });
    return;
  }
  auto reading = decodeFrame(characteristic->value(), *dialect, characteristic->uuid());
  if (!reading) return;
  // Copied under the lock and called outside it, so the block may itself set or read the fetch
  // block. It runs on the central queue, so it must change to the main queue before it starts
  // another measurement.
  FetchResultBlock block;
  {
    std::lock_guard lock(mutex_);
    block = fetchResultBlock_;
  }
  if (block) block(reading->mode, reading->text, peripheral);
}

void KSTemperatureCheckAccessory::peripheralDidWriteValueForCharacteristic(
    const std::shared_ptr<kit::BLEPeripheral>& peripheral, const std::shared_ptr<kit::BLECharacteristic>&,
    const kit::OptError& error) {
  assertOnCentralQueue();
  if (!isOwnInstrument(peripheral)) return;
  WriteDataResultBlock block;
  {
    std::lock_guard lock(mutex_);
    block = writeDataResultBlock_;
  }
  // An empty error reports success. This call comes on the central queue, unlike the one made when
  // a measurement cannot start.
  if (block) block(error);
}
