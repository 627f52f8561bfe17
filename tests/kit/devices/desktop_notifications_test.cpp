#include "kit/devices/notifications/desktop_notifications.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbus/private_bus.h"
#include "kit/devices/dbus/dbus_connection.h"
#include "kit/devices/notifications/local_notification_scheduler.h"
#include "kit_test.h"

namespace {

using kit::LocalNotification;
using kit::LocalNotificationScheduler;

constexpr const char* kNotificationsService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

// One call the notification daemon received.
struct Call {
  std::string method;
  std::string appName, summary, body, soundName;
  uint32_t id = 0;  // CloseNotification's argument
};

class DesktopNotificationsTest : public kstest::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    ASSERT_TRUE(bus.ok()) << bus.error();
    ASSERT_TRUE(bus.startMock("notification_daemon", kNotificationsService)) << bus.error();
    kit::OptError error;
    connection = kit::DBusConnection::open(bus.address(), &error);
    ASSERT_TRUE(connection) << error->failureReason;
    scheduler = LocalNotificationScheduler::shared();
    scheduler->setPresenter(kit::DesktopNotifications::make(connection, "Kestova健康"));
    scheduler->setHandler([this](const LocalNotification& n) { delivered.push_back(n.alertBody); });
  }
  void TearDown() override {
    scheduler.reset();
    KitTest::TearDown();
  }

  static LocalNotification at(double secondsFromNow, std::string key, std::string body) {
    LocalNotification n;
    n.fireDate = kit::Date::now().addingTimeInterval(secondsFromNow);
    n.alertBody = std::move(body);
    n.soundName = "Default";
    n.identifierKey = std::move(key);
    return n;
  }

  std::vector<Call> calls() {
    std::vector<Call> out;
    GVariant* reply = bus.call(kNotificationsService, kPath, "org.freedesktop.DBus.Mock", "GetCalls", nullptr);
    if (!reply) return out;
    GVariantIter* iter = nullptr;
    g_variant_get(reply, "(a(tsav))", &iter);
    guint64 stamp = 0;
    const gchar* method = nullptr;
    GVariantIter* args = nullptr;
    while (g_variant_iter_next(iter, "(t&sav)", &stamp, &method, &args)) {
      Call call;
      call.method = method;
      std::vector<GVariant*> values;
      GVariant* v = nullptr;
      while ((v = g_variant_iter_next_value(args))) {
        values.push_back(g_variant_get_variant(v));
        g_variant_unref(v);
      }
      if (call.method == "Notify" && values.size() == 8) {
        call.appName = g_variant_get_string(values[0], nullptr);
        call.summary = g_variant_get_string(values[3], nullptr);
        call.body = g_variant_get_string(values[4], nullptr);
        const gchar* sound = nullptr;
        if (g_variant_lookup(values[6], "sound-name", "&s", &sound)) call.soundName = sound;
      } else if (call.method == "CloseNotification" && values.size() == 1) {
        call.id = static_cast<uint32_t>(g_variant_get_int32(values[0]));
      }
      for (auto* value : values) g_variant_unref(value);
      g_variant_iter_free(args);
      if (call.method == "Notify" || call.method == "CloseNotification") out.push_back(call);
    }
    g_variant_iter_free(iter);
    g_variant_unref(reply);
    return out;
  }
  std::vector<Call> waitForCalls(size_t count) {
    std::vector<Call> seen;
    waitFor([&] { return (seen = calls()).size() >= count; });
    return seen;
  }

  kstest::PrivateBus bus;
  std::shared_ptr<kit::DBusConnection> connection;
  std::shared_ptr<LocalNotificationScheduler> scheduler;
  std::vector<std::string> delivered;
};

TEST_F(DesktopNotificationsTest, ADueReminderIsShownWithItsTextAndSoundAndStillReachesTheApplication) {
  ASSERT_TRUE(scheduler->scheduleLocalNotification(at(60, "r1", "测量血压")));
  fastForwardBy(59);
  EXPECT_TRUE(delivered.empty());
  fastForwardBy(2);
  auto seen = waitForCalls(1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "Notify");
  EXPECT_EQ(seen[0].appName, "Kestova健康");
  EXPECT_EQ(seen[0].summary, "Kestova健康");
  EXPECT_EQ(seen[0].body, "测量血压");
  EXPECT_EQ(seen[0].soundName, "Default");
  EXPECT_EQ(delivered, std::vector<std::string>{"测量血压"});
}

TEST_F(DesktopNotificationsTest, CancellingWithdrawsWhatWasShownAndWhatWaits) {
  ASSERT_TRUE(scheduler->scheduleLocalNotification(at(10, "r1", "喝水")));
  ASSERT_TRUE(scheduler->scheduleLocalNotification(at(20, "r2", "散步")));
  ASSERT_TRUE(scheduler->scheduleLocalNotification(at(300, "r3", "吃药")));
  fastForwardBy(30);
  ASSERT_EQ(waitForCalls(2).size(), 2u);  // the daemon numbers them 1 and 2

  scheduler->cancelLocalNotificationsWithIdentifierKey("r1");
  auto seen = waitForCalls(3);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2].method, "CloseNotification");
  EXPECT_EQ(seen[2].id, 1u);

  scheduler->cancelLocalNotificationsWithIdentifierKey("r3");  // not yet shown: it never is
  fastForwardBy(400);
  scheduler->cancelAllLocalNotifications();
  seen = waitForCalls(4);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[3].method, "CloseNotification");
  EXPECT_EQ(seen[3].id, 2u);
  EXPECT_EQ(delivered, (std::vector<std::string>{"喝水", "散步"}));
}

TEST_F(DesktopNotificationsTest, WithoutTheServiceTheApplicationStillGetsItsReminder) {
  // Another bus, where nobody serves notifications.
  kstest::PrivateBus empty;
  ASSERT_TRUE(empty.ok()) << empty.error();
  auto lonely = kit::DBusConnection::open(empty.address());
  ASSERT_TRUE(lonely);
  scheduler->setPresenter(kit::DesktopNotifications::make(lonely, "Kestova健康"));
  ASSERT_TRUE(scheduler->scheduleLocalNotification(at(5, "r1", "喝水")));
  fastForwardBy(6);
  EXPECT_EQ(delivered, std::vector<std::string>{"喝水"});
  scheduler->cancelAllLocalNotifications();
  runUntilIdle();
  EXPECT_TRUE(calls().empty());
}

TEST(DBusConnection, NoBusAtTheAddressIsAnErrorNotAHang) {
  kit::OptError error;
  auto connection = kit::DBusConnection::open("unix:path=/nonexistent/ks-bus", &error);
  EXPECT_FALSE(connection);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain, kit::kDBusErrorDomain);
}

}  // namespace
