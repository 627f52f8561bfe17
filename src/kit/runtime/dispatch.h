#pragma once
// Queues off the main thread: a serial queue with its own thread (the
// database queue), a global pool, and strands that run tasks one at a time
// and in order on the pool (the Bluetooth central's queue).
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kit/foundation/error.h"
#include "kit/runtime/executor.h"

namespace kit {

class SerialQueue final : public Executor {
 public:
  explicit SerialQueue(std::string label);
  ~SerialQueue() override;  // runs what is queued, then joins

  void execute(Task task) override;
  void async(Task task) { execute(std::move(task)); }
  // Runs the task on the queue and waits for it. Called from the queue's own
  // thread it would deadlock: it runs nothing and answers an error instead.
  OptError sync(const Task& task);
  bool isCurrent() const;
  const std::string& label() const { return label_; }

 private:
  void loop();
  std::string label_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Task> tasks_;
  bool stopping_ = false;
  std::thread thread_;
};

class ThreadPool final : public Executor {
 public:
  explicit ThreadPool(unsigned threads);
  ~ThreadPool() override;
  static ThreadPool& global();
  void execute(Task task) override;

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Task> tasks_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

class Strand final : public Executor, public std::enable_shared_from_this<Strand> {
 public:
  // Use make(): the strand must be owned by a shared_ptr while it runs.
  static std::shared_ptr<Strand> make(Executor& target = ThreadPool::global());
  explicit Strand(Executor& target) : target_(target) {}

  void execute(Task task) override;
  bool isCurrent() const;
  // Blocks until every task queued so far has run (tests, shutdown). Not
  // callable from the strand itself.
  void drain();

 private:
  void runBatch();
  Executor& target_;
  std::mutex mutex_;
  std::condition_variable idle_;
  std::deque<Task> tasks_;
  bool running_ = false;
  std::thread::id runner_;
};

}  // namespace kit
