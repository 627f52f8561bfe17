// The queue of slow requests serves client addresses in turn: the address
// served longest ago goes first, a full queue makes way for a newcomer that
// would be served sooner, and an address held back waits while others run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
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
    ASSERT_TRUE(gate_.wait_for(lock, std::chrono::seconds(30), [this] { return started_; }));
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

TEST_F(ServiceFairQueueTest, AKeyHeldBackWaitsWhileOthersAreServedAndIsRefusedAtShutdown) {
  ASSERT_TRUE(add("a", "a1", [] { service::FairQueue::holdCurrentKey(std::chrono::hours(1)); }));
  ASSERT_TRUE(add("a", "a2"));
  letGo();
  ASSERT_TRUE(waitFor([&] { return ran().size() == 1; }));
  ASSERT_TRUE(add("b", "b1"));
  ASSERT_TRUE(waitFor([&] { return ran().size() == 2; }));
  EXPECT_EQ(ran(), (std::vector<std::string>{"a1", "b1"}));
  EXPECT_EQ(queue_->waiting(), 1u);
  queue_->shutdown();
  EXPECT_EQ(refused(), std::vector<std::string>{"a2"});
  EXPECT_FALSE(add("b", "b2"));
}

}  // namespace
