/*
 * Checks the thread assertions by replacing the handler they report to with one that records, so a
 * failed check leaves a string to compare. SetUp installs that handler and keeps the previous one
 * for TearDown to put back. The death test returns to the default handler to see the process end.
 */
#include "kit/runtime/thread_check.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kit/runtime/dispatch.h"
#include "kit_test.h"

namespace {

// What the checks reported, in place of ending the process.
std::mutex offThreadReportsMutex;
// A check reports on the thread it fails on, so appending and taking both hold
// offThreadReportsMutex.
std::vector<std::string> offThreadReports;

void recordOffThread(const char* expected, const char*, int) {
  std::lock_guard lock(offThreadReportsMutex);
  offThreadReports.emplace_back(expected);
}

class ThreadCheckTest : public kstest::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    if (!KS_THREAD_CHECKS) GTEST_SKIP() << "thread checks are compiled in Debug builds only";
    offThreadReports.clear();
    previous_ = kit::setThreadCheckHandler(&recordOffThread);
  }
  void TearDown() override {
    // TearDown also runs after a skip, when SetUp has returned before installing a handler and
    // there is nothing to restore.
    if (KS_THREAD_CHECKS) kit::setThreadCheckHandler(previous_);
    KitTest::TearDown();
  }
  std::vector<std::string> takeReported() {
    std::lock_guard lock(offThreadReportsMutex);
    // Leaves the list empty, so each call returns only what was reported since the one before.
    return std::exchange(offThreadReports, {});
  }

 private:
  kit::ThreadCheckHandler previous_ = nullptr;
};

TEST_F(ThreadCheckTest, TheMainQueueCheckFiresOnlyOffTheMainThread) {
  KS_ASSERT_MAIN_QUEUE();
  kit::dispatchMain([] { KS_ASSERT_MAIN_QUEUE(); });
  runUntilIdle();
  EXPECT_TRUE(takeReported().empty());

  std::thread([] { KS_ASSERT_MAIN_QUEUE(); }).join();
  EXPECT_EQ(takeReported(), (std::vector<std::string>{"the main queue"}));
}

TEST_F(ThreadCheckTest, AStrandCheckFiresOutsideTheStrandsTasks) {
  auto strand = kit::Strand::make();
  auto other = kit::Strand::make();
  strand->execute([strand] { KS_ASSERT_ON(*strand); });
  strand->drain();
  EXPECT_TRUE(takeReported().empty());

  other->execute([strand] { KS_ASSERT_ON(*strand); });  // another strand of the same pool
  other->drain();
  KS_ASSERT_ON(*strand);  // the main thread
  // One report comes from the other strand's task and one from the main thread. Each carries the
  // macro's argument as written, hence the star.
  EXPECT_EQ(takeReported(), (std::vector<std::string>{"*strand", "*strand"}));
}

TEST_F(ThreadCheckTest, ASerialQueueCheckFiresOffItsThread) {
  kit::SerialQueue queue("checked");
  ASSERT_FALSE(queue.sync([&] { KS_ASSERT_ON(queue); }));
  EXPECT_TRUE(takeReported().empty());
  KS_ASSERT_ON(queue);
  EXPECT_EQ(takeReported(), (std::vector<std::string>{"queue"}));
}

using ThreadCheckDeathTest = ThreadCheckTest;

TEST_F(ThreadCheckDeathTest, ByDefaultACheckOffItsThreadEndsTheProgramSayingWhere) {
  kit::setThreadCheckHandler(nullptr);
  // The threadsafe style starts the test binary afresh for the child instead of continuing from a
  // bare fork, which suits a process that may already have other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The thread is created inside the statement, so it runs, and fails its check, in the child
  // process only.
  EXPECT_DEATH(std::thread([] { KS_ASSERT_MAIN_QUEUE(); }).join(),
               "thread_check_test.cpp:[0-9]+: not on the main queue");
}

}  // namespace
