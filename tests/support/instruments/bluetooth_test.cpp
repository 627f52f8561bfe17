#include "bluetooth_test.h"

#include "kit/runtime/run_loop.h"

namespace kstest {

void BluetoothTest::SetUp() {
  KitTest::SetUp();
  backend_ = std::make_shared<kit::SimulatedBLEBackend>();
  kit::BLEBackend::setDefaultBackend(backend_);
}

void BluetoothTest::TearDown() {
  settle();
  kit::BLEBackend::setDefaultBackend(nullptr);
  KitTest::TearDown();
}

void BluetoothTest::settle() {
  auto queue = bluetoothQueue();
  auto& loop = kit::RunLoop::main();
  for (;;) {
    if (queue) queue->drain();
    auto next = loop.nextTimerDate();
    const bool timerDue = next && next->timeIntervalSince1970() <= clock().now();
    // The strand is idle and the main thread is here: only the main queue
    // can still make work.
    if (loop.pendingTaskCount() == 0 && !timerDue) return;
    runUntilIdle();
  }
}

void BluetoothTest::advance(double seconds) {
  advanceSettling(seconds, [this] { settle(); });
}

}  // namespace kstest
