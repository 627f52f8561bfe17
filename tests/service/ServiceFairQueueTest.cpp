// The queue of slow requests serves its keys in turn: the key served
// longest ago goes first, a new key goes behind those waiting, a full queue
// makes way for a newcomer that would be served sooner, a key refused keeps
// its place in the turns, and a job awaiting its time holds no thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "kit_test.h"
#include "service/FairQueue.h"

namespace {

class ServiceFairQueueTest : public kstest::KitTest {
 protected:
  // One thread, held by a first job until let go; what ran and what was
  // refused, in order.
  void SetUp() override {
    KitTest::SetUp();
    queue_ = std::make_unique<service::FairQueue>(1, 3);
    ASSERT_TRUE(queue_->submit(
        "first",
        [this] {
          std::unique_lock lock(mutex_);
          started_ = true;
          gate_.notify_all();
          gate_.wait(lock, [this] { return open_; });
        },
        [] {}));
    std::unique_lock lock(mutex_);
    ASSERT_TRUE(gate_.wait_for(lock, std::chrono::seconds(120), [this] { return started_; }));
  }
  void TearDown() override {
    letGo();
    queue_->shutdown();
    KitTest::TearDown();
  }
  bool add(const std::string& key, const std::string& name, std::function<void()> also = nullptr) {
    return queue_->submit(
        key,
        [this, name, also] {
          if (also) also();
          std::lock_guard lock(mutex_);
          ran_.push_back(name);
        },
        [this, name] {
          std::lock_guard lock(mutex_);
          refused_.push_back(name);
        });
  }
  void letGo() {
    std::lock_guard lock(mutex_);
    open_ = true;
    gate_.notify_all();
  }
  std::vector<std::string> ran() {
    std::lock_guard lock(mutex_);
    return ran_;
  }
  std::vector<std::string> refused() {
    std::lock_guard lock(mutex_);
    return refused_;
  }

  std::unique_ptr<service::FairQueue> queue_;
  std::mutex mutex_;
  std::condition_variable gate_;
  bool started_ = false, open_ = false;
  std::vector<std::string> ran_, refused_;
};

TEST_F(ServiceFairQueueTest, EachKeyTakesItsTurnBeforeAnyTakesASecond) {
  ASSERT_TRUE(add("a", "a1"));
  ASSERT_TRUE(add("a", "a2"));
  ASSERT_TRUE(add("b", "b1"));
  letGo();
  ASSERT_TRUE(waitFor([&] { return ran().size() == 3; }));
  EXPECT_EQ(ran(), (std::vector<std::string>{"a1", "b1", "a2"}));
}

TEST_F(ServiceFairQueueTest, AFullQueueMakesWayForANewcomerServedSooner) {
  ASSERT_TRUE(add("a", "a1"));
  ASSERT_TRUE(add("a", "a2"));
  ASSERT_TRUE(add("a", "a3"));
  EXPECT_TRUE(add("b", "b1")) << "a's last place goes to b";
  EXPECT_EQ(refused(), std::vector<std::string>{"a3"});
  EXPECT_FALSE(add("a", "a4")) << "a would be served after everyone waiting";
  EXPECT_TRUE(add("c", "c1")) << "c's first turn comes before a's second";
  EXPECT_EQ(refused(), (std::vector<std::string>{"a3", "a2"}));
  letGo();
  ASSERT_TRUE(waitFor([&] { return ran().size() == 3; }));
  EXPECT_EQ(ran(), (std::vector<std::string>{"a1", "b1", "c1"}));
}

// A job waiting for its time (a password check held back on the service's
// clock) gives its thread to the queue: other keys are served meanwhile,
// and a shutdown ends its wait.
TEST_F(ServiceFairQueueTest, AJobAwaitingItsTimeLeavesOthersServedAndEndsAtShutdown) {
  std::atomic<bool> due{false}, awaited{false};
  ASSERT_TRUE(add("a", "a1", [&] { awaited = service::FairQueue::awaitCurrent([&] { return due.load(); }); }));
  ASSERT_TRUE(add("a", "a2", [&] { service::FairQueue::awaitCurrent([] { return false; }); }));
  letGo();
  ASSERT_TRUE(waitFor([&] { return queue_->awaiting() == 2; }));
  ASSERT_TRUE(add("b", "b1"));
  ASSERT_TRUE(waitFor([&] { return ran().size() == 1; }));
  EXPECT_EQ(ran(), std::vector<std::string>{"b1"});
  due = true;
  ASSERT_TRUE(waitFor([&] { return ran().size() == 2; }));
  EXPECT_TRUE(awaited.load());
  queue_->shutdown();
  EXPECT_EQ(ran(), (std::vector<std::string>{"b1", "a1", "a2"})) << "a2's wait ended at shutdown";
  EXPECT_FALSE(add("b", "b2"));
}

// Each thread serving the queue prepares once, as it starts and before any
// job: those it starts beside a job awaiting its time too. A thread whose
// preparation fails serves all the same.
TEST_F(ServiceFairQueueTest, EachThreadPreparesBeforeItsFirstJob) {
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "the preparation fails" : "the preparation succeeds");
    std::mutex mutex;
    std::map<std::thread::id, int> prepared;
    std::vector<bool> preparedFirst;
    std::atomic<bool> due{false};
    service::FairQueue queue(2, 8, [&] {
      {
        std::lock_guard lock(mutex);
        ++prepared[std::this_thread::get_id()];
      }
      if (fails) throw std::runtime_error("no memory");
    });
    auto job = [&] {
      std::lock_guard lock(mutex);
      preparedFirst.push_back(prepared.count(std::this_thread::get_id()) == 1);
    };
    ASSERT_TRUE(queue.submit(
        "awaiting",
        [&] {
          job();
          service::FairQueue::awaitCurrent([&] { return due.load(); });
        },
        [] {}));
    ASSERT_TRUE(waitFor([&] { return queue.awaiting() == 1; }));
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(queue.submit("key" + std::to_string(i), job, [] {}));
    ASSERT_TRUE(waitFor([&] {
      std::lock_guard lock(mutex);
      return preparedFirst.size() == 7;
    }));
    due = true;
    queue.shutdown();
    EXPECT_EQ(preparedFirst, std::vector<bool>(7, true));
    // Two threads and the one started beside the awaiting job, each once.
    EXPECT_EQ(prepared.size(), 3u);
    for (const auto& [thread, times] : prepared) EXPECT_EQ(times, 1);
  }
}

// A key never served counts as served when it comes: it goes behind a key
// already waiting, however long ago that one was served.
TEST_F(ServiceFairQueueTest, ANewKeyGoesBehindTheKeysWaiting) {
  ASSERT_TRUE(add("first", "first2"));
  ASSERT_TRUE(add("new", "new1"));
  letGo();
  ASSERT_TRUE(waitFor([&] { return ran().size() == 2; }));
  EXPECT_EQ(ran(), (std::vector<std::string>{"first2", "new1"}));
}

// A key refused at a full queue keeps its place in the turns: coming again
// while keys that came after it fill the queue, it takes the place of the
// newest of them instead of making way again.
TEST_F(ServiceFairQueueTest, AKeyRefusedAtAFullQueueGoesAheadOfKeysThatCameAfterIt) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> holding{false};
  ASSERT_TRUE(add("x", "x1", [&] {
    holding = true;
    released.wait();
  }));
  ASSERT_TRUE(add("y", "y1"));
  ASSERT_TRUE(add("w", "w1"));
  EXPECT_FALSE(add("member", "m1")) << "the newest key makes way at a full queue";
  letGo();
  ASSERT_TRUE(waitFor([&] { return holding.load(); }));
  ASSERT_TRUE(add("z", "z1")) << "the place x1 left";
  EXPECT_TRUE(add("member", "m2")) << "the member came before z";
  EXPECT_EQ(refused(), std::vector<std::string>{"z1"});
  release.set_value();
  ASSERT_TRUE(waitFor([&] { return ran().size() == 4; }));
  EXPECT_EQ(ran(), (std::vector<std::string>{"x1", "y1", "w1", "m2"}));
}

// A key served before keeps its place while a flood of new keys, far more
// than the queue remembers, is refused at the full queue: coming again, it
// goes ahead of every key that came after it.
TEST_F(ServiceFairQueueTest, AKeyServedBeforeKeepsItsPlaceThroughAFloodOfNewKeys) {
  ASSERT_TRUE(add("a", "a1"));
  ASSERT_TRUE(add("b", "b1"));
  ASSERT_TRUE(add("c", "c1"));
  size_t refusedAtOnce = 0;
  for (size_t i = 0; i < 2 * service::FairQueue::kMostLanes; ++i)
    refusedAtOnce += !add("new" + std::to_string(i), "new");
  EXPECT_EQ(refusedAtOnce, 2 * service::FairQueue::kMostLanes) << "the queue was full";
  EXPECT_TRUE(add("first", "first2")) << "the key being served came before every waiting one";
  EXPECT_EQ(refused(), std::vector<std::string>{"c1"});
  letGo();
  ASSERT_TRUE(waitFor([&] { return ran().size() == 3; }));
  EXPECT_EQ(ran(), (std::vector<std::string>{"first2", "a1", "b1"}));
}

}  // namespace
