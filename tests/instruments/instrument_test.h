#pragma once
// Fixture for the instrument layer: the shared central over a fresh simulated
// backend, settled so that its first radio-state report has arrived.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "instruments/KSBLECentralManager.h"
#include "instruments/bluetooth_test.h"
#include "kit/runtime/run_loop.h"

namespace kstest {

class InstrumentTest : public BluetoothTest {
 protected:
  void SetUp() override {
    BluetoothTest::SetUp();
    manager = KSBLECentralManager::sharedInstance();
    settle();
  }
  std::shared_ptr<kit::Strand> bluetoothQueue() override { return manager ? manager->centralConnectQueue() : nullptr; }

  std::shared_ptr<KSBLECentralManager> manager;
};

// Lines noted from any thread, each tagged with where it ran: "main" for the
// main thread, "queue" for the central's queue.
class EventLog {
 public:
  explicit EventLog(std::shared_ptr<kit::Strand> queue = nullptr) : queue_(std::move(queue)) {}
  void note(const std::string& line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
    if (queue_ && queue_->isCurrent()) places_.push_back("queue");
    else if (kit::RunLoop::main().isCurrentThread()) places_.push_back("main");
    else places_.push_back("other");
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::vector<std::string> places() const {
    std::lock_guard lock(mutex_);
    return places_;
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    places_.clear();
    return std::exchange(lines_, {});
  }

 private:
  std::shared_ptr<kit::Strand> queue_;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  std::vector<std::string> places_;
};

using Lines = std::vector<std::string>;

}  // namespace kstest
