#include "app/KSBluetoothChoice.h"

#include <cstdio>

#include "instruments/KSBluetoothCheckAccessory.h"
#include "kit/devices/bluetooth/bluez_backend.h"
#include "kit/devices/bluetooth/pending_backend.h"
#include "kit/devices/dbus/dbus_connection.h"
#include "kit/runtime/dispatch.h"
#include "kit/runtime/run_loop.h"
#include "kit/runtime/thread_check.h"
#include "kit/runtime/timer.h"

std::shared_ptr<KSBluetoothChoice> KSBluetoothChoice::start(const std::optional<std::string>& asked,
                                                            std::shared_ptr<kit::BLEBackend> simulated,
                                                            const std::string& systemBus) {
  KS_ASSERT_MAIN_QUEUE();
  auto choice = std::make_shared<KSBluetoothChoice>();
  choice->radio_ = std::make_shared<kit::PendingBLEBackend>();
  choice->simulated_ = std::move(simulated);
  kit::BLEBackend::setDefaultBackend(choice->radio_);
  if (asked == "simulated") {
    if (choice->simulated_) choice->radio_->choose(choice->simulated_);
  } else if (asked == "bluez") {
    // BlueZ whatever the bus says; it tells the central itself when it
    // cannot be reached, and serves once an adapter comes.
    choice->radio_->choose(kit::BlueZBackend::make(kit::DBusConnection::connect(systemBus)));
  } else {
    choice->systemBus_ = kit::DBusConnection::connect(systemBus);
    std::weak_ptr<KSBluetoothChoice> weak = choice;
    using Adapter = kit::BlueZBackend::Adapter;
    kit::BlueZBackend::askAdapter(
        choice->systemBus_, kBound,
        [weak](Adapter adapter, const std::string&) {
          kit::dispatchMain([weak, adapter] {
            if (auto self = weak.lock()) self->decide(adapter != Adapter::none);
          });
        },
        [weak] {
          kit::dispatchMain([weak] {
            if (auto self = weak.lock()) self->blueZNamed_ = true;
          });
        });
    // A bus that has not connected by then says nothing at all. One that
    // has answers for BlueZ within its calls' own bound (kBound from the
    // question): a BlueZ that owns its name is then waited for, however
    // long the bus took to connect.
    choice->bound_ = kit::Timer::scheduledTimer(kBound, false, [weak](kit::Timer&) {
      auto self = weak.lock();
      if (!self || (self->systemBus_ && self->systemBus_->answeredWithin(0))) return;
      self->decide(self->blueZNamed_);
    });
  }
  return choice;
}

KSBluetoothChoice::~KSBluetoothChoice() {
  if (bound_) bound_->invalidate();
}

bool KSBluetoothChoice::systemBusConnected() const { return systemBus_ && systemBus_->answeredWithin(0); }

std::shared_ptr<kit::BLEBackend> KSBluetoothChoice::radio() const { return radio_; }

std::shared_ptr<kit::BLEBackend> KSBluetoothChoice::chosen() const { return radio_->chosen(); }

bool KSBluetoothChoice::simulatedInPlaceOfBlueZ() const { return simulatedInPlaceOfBlueZ_; }

void KSBluetoothChoice::decide(bool blueZ) {
  KS_ASSERT_MAIN_QUEUE();
  if (radio_->chosen() || !systemBus_) return;
  // Nothing left to wait for (the start-up settles without it).
  if (bound_) bound_->invalidate();
  if (blueZ) {
    // A silent daemon's radio stays unknown until it answers.
    radio_->choose(kit::BlueZBackend::make(systemBus_));
  } else if (simulated_) {
    radio_->choose(simulated_);
    simulatedInPlaceOfBlueZ_ = true;
    KSBluetoothCheckAccessory::setInstrumentsSimulated(true);
    std::fprintf(stderr, "kestova: %s\n", kSimulatedNotice);
    if (simulatedInPlaceHandler_) simulatedInPlaceHandler_();
  }
  // Held by BlueZ's backend when it serves; let go otherwise, off the main
  // thread: letting go of a connected bus waits for its thread to end (a bus
  // still connecting is left to that thread).
  kit::ThreadPool::global().execute([bus = std::move(systemBus_)]() mutable { bus.reset(); });
}
