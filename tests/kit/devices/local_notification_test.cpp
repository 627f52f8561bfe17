#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <vector>

#include "kit/devices/notifications/local_notification_scheduler.h"
#include "kit/foundation/shared.h"
#include "kit/runtime/run_loop.h"
#include "kit_test.h"

namespace {

using kit::Date;
using kit::LocalNotification;
using kit::LocalNotificationScheduler;

class LocalNotificationTest : public kstest::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    scheduler = LocalNotificationScheduler::shared();
    scheduler->setHandler([this](const LocalNotification& n) { delivered.push_back(n); });
  }
  static LocalNotification at(double secondsFromNow, std::string key = "k", std::string body = "喝水") {
    LocalNotification n;
    n.fireDate = Date::now().addingTimeInterval(secondsFromNow);
    n.alertBody = std::move(body);
    n.soundName = "Default";
    n.identifierKey = std::move(key);
    n.userInfo = {{"remindTitle", n.alertBody}};
    return n;
  }
  // The application ends and starts again: a new scheduler reads the file.
  void restart() {
    scheduler.reset();
    kit::SharedInstance<LocalNotificationScheduler>::reset();
    kit::RunLoop::main().reset();
    scheduler = LocalNotificationScheduler::shared();
    scheduler->setHandler([this](const LocalNotification& n) { delivered.push_back(n); });
  }

  std::shared_ptr<LocalNotificationScheduler> scheduler;
  std::vector<LocalNotification> delivered;
};

TEST_F(LocalNotificationTest, AMissingOrPastFireDateIsRefused) {
  struct Case {
    const char* name;
    std::optional<double> offset;
    bool accepted;
  } cases[] = {{"missing", std::nullopt, false}, {"a second ago", -1, false}, {"now", 0, true}, {"later", 60, true}};
  for (const auto& c : cases) {
    LocalNotification n = at(0);
    n.fireDate = c.offset ? std::optional(Date::now().addingTimeInterval(*c.offset)) : std::nullopt;
    EXPECT_EQ(scheduler->scheduleLocalNotification(n), c.accepted) << c.name;
  }
  EXPECT_EQ(scheduler->scheduledCount(), 2u);
}

TEST_F(LocalNotificationTest, NothingBeyondSixtyFourIsScheduledYetEachAnswersTrue) {
  for (int i = 0; i < 70; ++i) EXPECT_TRUE(scheduler->scheduleLocalNotification(at(60 + i, std::to_string(i))));
  auto list = scheduler->scheduledLocalNotifications();
  ASSERT_EQ(list.size(), 64u);
  EXPECT_EQ(list.front().identifierKey, "0");
  EXPECT_EQ(list.back().identifierKey, "63");
  // Room again after a cancel.
  scheduler->cancelLocalNotificationsWithIdentifierKey("0");
  EXPECT_TRUE(scheduler->scheduleLocalNotification(at(5, "late")));
  EXPECT_EQ(scheduler->scheduledLocalNotifications().back().identifierKey, "late");
}

TEST_F(LocalNotificationTest, CancelByIdentifierKeyAndCancelAll) {
  scheduler->scheduleLocalNotification(at(60, "57"));
  scheduler->scheduleLocalNotification(at(120, "58"));
  scheduler->scheduleLocalNotification(at(180, "57"));
  scheduler->cancelLocalNotificationsWithIdentifierKey("57");
  auto list = scheduler->scheduledLocalNotifications();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].identifierKey, "58");
  scheduler->cancelLocalNotificationsWithIdentifierKey("nobody");
  EXPECT_EQ(scheduler->scheduledCount(), 1u);
  scheduler->cancelAllLocalNotifications();
  EXPECT_EQ(scheduler->scheduledCount(), 0u);
  // Cancelled ones never fire.
  fastForwardBy(600);
  EXPECT_TRUE(delivered.empty());
}

TEST_F(LocalNotificationTest, ADueNotificationReachesTheHandlerOnceAndLeavesTheList) {
  LocalNotification n = at(90, "57", "吃药");
  n.userInfo = {{"remindId", "57"}, {"remindTitle", "吃药"}};
  ASSERT_TRUE(scheduler->scheduleLocalNotification(n));
  scheduler->scheduleLocalNotification(at(3600, "58"));
  fastForwardBy(89);
  EXPECT_TRUE(delivered.empty());
  fastForwardBy(1);
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0], n);
  EXPECT_EQ(scheduler->scheduledCount(), 1u);
  fastForwardBy(600);
  EXPECT_EQ(delivered.size(), 1u);
}

TEST_F(LocalNotificationTest, TheListSurvivesARestartInAnOwnerOnlyFile) {
  LocalNotification first = at(60, "57", "吃药");
  first.alertAction = "查看";
  first.alertDetail = "降压药一片";
  first.applicationIconBadgeNumber = 3;
  ASSERT_TRUE(scheduler->scheduleLocalNotification(first));
  ASSERT_TRUE(scheduler->scheduleLocalNotification(at(3600, "58")));
  // Written on the next turn, once for both changes.
  const auto file = LocalNotificationScheduler::storeFile();
  EXPECT_FALSE(std::filesystem::exists(file));
  runUntilIdle();
  ASSERT_TRUE(std::filesystem::exists(file));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  restart();
  auto list = scheduler->scheduledLocalNotifications();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], first);
  // And it still fires on time after the restart.
  fastForwardBy(60);
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].identifierKey, "57");
}

TEST_F(LocalNotificationTest, ThoseThatCameDueWhileClosedAreDroppedUnshown) {
  scheduler->scheduleLocalNotification(at(60, "57"));
  scheduler->scheduleLocalNotification(at(3600, "58"));
  runUntilIdle();
  scheduler.reset();
  kit::SharedInstance<LocalNotificationScheduler>::reset();
  clock().advance(120);  // the application was closed meanwhile
  restart();
  auto list = scheduler->scheduledLocalNotifications();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].identifierKey, "58");
  runUntilIdle();
  EXPECT_TRUE(delivered.empty());
  // The drop is kept too.
  restart();
  EXPECT_EQ(scheduler->scheduledCount(), 1u);
}

TEST_F(LocalNotificationTest, AnUnreadableListStartsEmptyAndIsKeptAside) {
  scheduler.reset();
  kit::SharedInstance<LocalNotificationScheduler>::reset();
  const auto file = LocalNotificationScheduler::storeFile();
  std::ofstream(file) << "{ not json";
  restart();
  EXPECT_EQ(scheduler->scheduledCount(), 0u);
  auto aside = file;
  aside += ".unreadable";
  EXPECT_TRUE(std::filesystem::exists(aside));
  EXPECT_TRUE(scheduler->scheduleLocalNotification(at(60)));
}

}  // namespace
