/*
 * Runs tasks away from the caller's thread. SerialQueue and ThreadPool both feed a locked deque to
 * runWorker, with one thread or several, and their destructors let it empty before joining. Strand
 * owns no thread: it borrows its target executor for a batch at a time, and running_ allows one
 * batch at once, which keeps its tasks in order.
 */
#include "kit/runtime/dispatch.h"

#include <algorithm>

namespace kit {

namespace {
// A worker thread's loop: takes tasks in order until stopping and empty.
void runWorker(std::mutex& mutex, std::condition_variable& cv, std::deque<Task>& tasks, const bool& stopping) {
  for (;;) {
    Task task;
    {
      std::unique_lock lock(mutex);
      cv.wait(lock, [&] { return stopping || !tasks.empty(); });
      // Waking with nothing queued means stopping, so tasks queued before shutdown still run.
      if (tasks.empty()) return;
      task = std::move(tasks.front());
      tasks.pop_front();
    }
    task();
  }
}
}  // namespace

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)), thread_([this] { loop(); }) {}

SerialQueue::~SerialQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void SerialQueue::execute(Task task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  cv_.notify_all();
}

bool SerialQueue::isCurrent() const { return thread_.get_id() == std::this_thread::get_id(); }

OptError SerialQueue::sync(const Task& task) {
  if (isCurrent()) {
    return Error::make("kit.dispatch", 1, "sync call from inside queue " + label_ + " refused");
  }
  std::mutex doneMutex;
  std::condition_variable doneCv;
  bool done = false;
  execute([&] {
    task();
    // Notifies while holding the lock: the mutex and condition variable live on the waiting
    // caller's stack, and it must not return and destroy them before notify_all is done.
    std::lock_guard lock(doneMutex);
    done = true;
    doneCv.notify_all();
  });
  std::unique_lock lock(doneMutex);
  doneCv.wait(lock, [&] { return done; });
  return std::nullopt;
}

void SerialQueue::loop() { runWorker(mutex_, cv_, tasks_, stopping_); }

ThreadPool::ThreadPool(unsigned threads) {
  for (unsigned i = 0; i < std::max(1u, threads); ++i) {
    threads_.emplace_back([this] { runWorker(mutex_, cv_, tasks_, stopping_); });
  }
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (auto& t : threads_) t.join();
}

ThreadPool& ThreadPool::global() {
  // Never deleted, so process exit does not wait to join the workers. hardware_concurrency may
  // answer 0, hence the floor of two.
  static ThreadPool* pool = new ThreadPool(std::max(2u, std::thread::hardware_concurrency()));
  return *pool;
}

void ThreadPool::execute(Task task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  cv_.notify_one();
}

std::shared_ptr<Strand> Strand::make(Executor& target) { return std::make_shared<Strand>(target); }

void Strand::execute(Task task) {
  bool start = false;
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    if (!running_) running_ = start = true;
  }
  // Submitted outside the lock, which runBatch takes too. The captured pointer keeps the strand
  // alive until the batch ends.
  if (start) target_.execute([self = shared_from_this()] { self->runBatch(); });
}

void Strand::runBatch() {
  {
    std::lock_guard lock(mutex_);
    runner_ = std::this_thread::get_id();
  }
  for (;;) {
    Task task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) {
        // Cleared under the lock that saw the deque empty, so a concurrent post is either taken by
        // this batch or starts a new one.
        running_ = false;
        runner_ = {};
        idle_.notify_all();
        return;
      }
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

bool Strand::isCurrent() const {
  auto& self = const_cast<Strand&>(*this);
  std::lock_guard lock(self.mutex_);
  return running_ && runner_ == std::this_thread::get_id();
}

void Strand::drain() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] { return !running_ && tasks_.empty(); });
}

}  // namespace kit
