/*
 * Checks that a due local notification reaches the application's delegate only once the
 * application has launched, and that system sounds are logged in playing order. Time is moved by
 * hand, so nothing waits for real seconds.
 */
#include <gtest/gtest.h>

#include "kit/app/application.h"
#include "kit/devices/notifications/local_notification_scheduler.h"
#include "kit/devices/sound/system_sound.h"
#include "kit/foundation/date.h"
#include "kit_test.h"

namespace {

struct Delegate : kit::Object, kit::ApplicationDelegate {
  std::vector<std::string> received;
  void applicationDidReceiveLocalNotification(kit::Application&, const kit::LocalNotification& n) override {
    // Joins text and user info so one string comparison covers both, including key order:
    // remindTitle stays ahead of remindContent, as inserted.
    received.push_back(n.alertBody + " " + n.userInfo.dump());
  }
};

class NotificationDeliveryTest : public kstest::KitTest {};

TEST_F(NotificationDeliveryTest, ALocalNotificationComingDueWhileRunningReachesTheDelegate) {
  auto app = kit::Application::sharedApplication();
  auto delegate = std::make_shared<Delegate>();
  app->setDelegate(delegate);
  auto scheduler = kit::LocalNotificationScheduler::shared();
  kit::LocalNotification reminder;
  reminder.fireDate = kit::Date::now().addingTimeInterval(60);
  reminder.alertBody = "该量血压了";
  reminder.userInfo = {{"remindTitle", "血压"}, {"remindContent", "早上八点"}};
  ASSERT_TRUE(scheduler->scheduleLocalNotification(reminder));
  fastForwardBy(120);  // not launched yet: nobody hears it
  EXPECT_TRUE(delegate->received.empty());

  app->launch();
  // The clock has moved 120 seconds, so the old date is already 60 seconds past.
  reminder.fireDate = kit::Date::now().addingTimeInterval(60);
  ASSERT_TRUE(scheduler->scheduleLocalNotification(reminder));
  fastForwardBy(59);
  EXPECT_TRUE(delegate->received.empty());
  fastForwardBy(2);
  // 59 + 2 = 61 seconds, just past due; exactly one entry also shows the pre-launch reminder was
  // not delivered late.
  ASSERT_EQ(delegate->received.size(), 1u);
  EXPECT_EQ(delegate->received[0], R"(该量血压了 {"remindTitle":"血压","remindContent":"早上八点"})");
  app->setDelegate(nullptr);
}

TEST_F(NotificationDeliveryTest, SystemSoundsAreRecordedInOrder) {
  kit::playSystemSound(1002);
  kit::playSystemSound(1007);
  // Compares the whole list, so a sound left over from earlier would fail too.
  EXPECT_EQ(kit::SystemSound::shared()->playedSounds(), (std::vector<kit::SystemSoundID>{1002, 1007}));
}

}  // namespace
