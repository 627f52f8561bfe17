#pragma once
// Fixture for code that runs over the simulated Bluetooth backend: a fresh
// powered-on backend installed as the default for every test, and ways to
// let the Bluetooth queue and the main queue run until both are quiet, also
// while the virtual clock moves.
#include <memory>

#include "kit/devices/bluetooth/simulated_backend.h"
#include "kit/runtime/dispatch.h"
#include "kit_test.h"

namespace kstest {

class BluetoothTest : public KitTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  kit::SimulatedBLEBackend& backend() { return *backend_; }
  const std::shared_ptr<kit::SimulatedBLEBackend>& sharedBackend() const { return backend_; }

  // The strand the code under test receives its events on.
  virtual std::shared_ptr<kit::Strand> bluetoothQueue() = 0;

  // Runs the Bluetooth queue and the main queue (and timers due now) until
  // neither has anything left. Waits on the queue itself, never on the clock.
  void settle();
  // Moves the virtual clock by `seconds`, stopping at every due timer to fire
  // it and settle, so timers and Bluetooth events interleave as they would.
  void advance(double seconds);

 private:
  std::shared_ptr<kit::SimulatedBLEBackend> backend_;
};

}  // namespace kstest
