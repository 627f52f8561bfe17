/*
 * Tests that due local reminders become desktop notifications over D-Bus and still reach the
 * application's own handler. A test schedules reminders, moves the clock forward, then compares
 * the calls recorded by a notification daemon with the bodies collected in delivered. One fixture
 * uses a mock daemon on a private bus; the other uses a fake that can start late, start on demand
 * or hold back its answers. The last tests cover connections to a bus that stays silent or does
 * not exist. Calls over the bus finish asynchronously, so tests wait for a count of calls or for
 * the connection to settle before asserting.
 */
#include "kit/devices/notifications/desktop_notifications.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "dbus/fake_notifications.h"
#include "dbus/private_bus.h"
#include "frames.h"
#include "kit/devices/dbus/dbus_connection.h"
#include "kit/devices/notifications/local_notification_scheduler.h"
#include "kit/runtime/run_loop.h"
#include "kit_test.h"

namespace {

// Standard error goes to a file that can be read while it is written, so a
// test waits for a message instead of for a guessed time.
class StderrLog {
 public:
  // Flushes first so that earlier output goes to the old target, then keeps a duplicate of that
  // target for the destructor. The duplicate of the temporary file's descriptor keeps the file
  // alive after fclose, although it has no name left to open it by.
  StderrLog() {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    std::FILE* file = std::tmpfile();
    fd_ = ::dup(::fileno(file));
    std::fclose(file);
    ::dup2(fd_, STDERR_FILENO);
  }
  ~StderrLog() {
    // Text still buffered belongs to the file, so it is flushed before the old target is put back.
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    ::close(fd_);
  }
  std::string text() const {
    std::fflush(stderr);
    std::string out;
    char buffer[4096];
    // Duplicated descriptors share one file offset, and stderr writes at it. pread takes its own
    // position instead, so reading from 0 each time never moves the place where the next message
    // lands.
    for (off_t at = 0;;) {
      const ssize_t n = ::pread(fd_, buffer, sizeof buffer, at);
      if (n <= 0) return out;
      out.append(buffer, static_cast<size_t>(n));
      at += n;
    }
  }
  bool has(const std::string& needle) const { return text().find(needle) != std::string::npos; }

 private:
  int saved_ = -1, fd_ = -1;
};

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
  // The mock daemon owns its name before the presenter is made, so the first reminder finds the
  // service. A failed assertion here ends the setup, and the test body is not run.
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

  // The fire date is relative to the kit's clock at the time of the call, so reminders made in a
  // row with 10, 20 and 300 fall due in that order.
  static LocalNotification at(double secondsFromNow, std::string key, std::string body) {
    LocalNotification n;
    n.fireDate = kit::Date::now().addingTimeInterval(secondsFromNow);
    n.alertBody = std::move(body);
    n.soundName = "Default";
    n.identifierKey = std::move(key);
    return n;
  }

  // Asks the mock for its log, an array of (time stamp, method, arguments) entries, and keeps just
  // Notify and CloseNotification. No reply gives an empty list, which looks the same as a daemon
  // that was not called.
  std::vector<Call> calls() {
    std::vector<Call> out;
    GVariant* reply = bus.call(kNotificationsService, kPath, "org.freedesktop.DBus.Mock", "GetCalls", nullptr);
    if (!reply) return out;
    GVariantIter* iter = nullptr;
    g_variant_get(reply, "(a(tsav))", &iter);
    guint64 stamp = 0;
    const gchar* method = nullptr;
    GVariantIter* args = nullptr;
    // g_variant_iter_next hands over a new argument iterator on each round and does not free the
    // previous one, hence the g_variant_iter_free at the end of the body. The method name is only
    // borrowed from the reply.
    while (g_variant_iter_next(iter, "(t&sav)", &stamp, &method, &args)) {
      Call call;
      call.method = method;
      std::vector<GVariant*> values;
      GVariant* v = nullptr;
      while ((v = g_variant_iter_next_value(args))) {
        // Each argument comes boxed in a variant. Unboxing returns a reference of its own, so the
        // box can be released at once while the value stays until the loop below.
        values.push_back(g_variant_get_variant(v));
        g_variant_unref(v);
      }
      // Notify takes eight arguments: the application name is at 0, the summary at 3, the body at
      // 4 and the hints dictionary at 6.
      if (call.method == "Notify" && values.size() == 8) {
        call.appName = g_variant_get_string(values[0], nullptr);
        call.summary = g_variant_get_string(values[3], nullptr);
        call.body = g_variant_get_string(values[4], nullptr);
        const gchar* sound = nullptr;
        // The "&s" format borrows the string from the hints, so it is copied before the values are
        // released.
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
  // Returns the last log read even when the wait runs out, so callers must assert the size.
  // Comparing for equality also catches a call too many, because the wait ends at count or more.
  std::vector<Call> waitForCalls(size_t count) {
    std::vector<Call> seen;
    waitFor([&] { return (seen = calls()).size() >= count; });
    return seen;
  }

  // Members are destroyed in reverse order, so the fixture lets go of the connection before the
  // bus it talks to goes away.
  kstest::PrivateBus bus;
  std::shared_ptr<kit::DBusConnection> connection;
  std::shared_ptr<LocalNotificationScheduler> scheduler;
  std::vector<std::string> delivered;
};

TEST_F(DesktopNotificationsTest, ADueReminderIsShownWithItsTextAndSoundAndStillReachesTheApplication) {
  ASSERT_TRUE(scheduler->scheduleLocalNotification(at(60, "r1", "测量血压")));
  // One second short of the 60 nothing may arrive; the next 2 seconds bring it to 61, just past
  // due.
  fastForwardBy(59);
  EXPECT_TRUE(delivered.empty());
  fastForwardBy(2);
  auto seen = waitForCalls(1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "Notify");
  EXPECT_EQ(seen[0].appName, "Kestova健康");
  // Without a detail, the application name heads the notification and the alert text is its body.
  EXPECT_EQ(seen[0].summary, "Kestova健康");
  EXPECT_EQ(seen[0].body, "测量血压");
  EXPECT_EQ(seen[0].soundName, "Default");
  EXPECT_EQ(delivered, std::vector<std::string>{"测量血压"});
}

// A reminder with its content: the title heads it, the content is its body.
TEST_F(DesktopNotificationsTest, ADetailIsTheBodyUnderTheAlertText) {
  LocalNotification n = at(60, "r1", "晨跑");
  n.alertDetail = "五公里";
  ASSERT_TRUE(scheduler->scheduleLocalNotification(n));
  fastForwardBy(61);
  auto seen = waitForCalls(1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].appName, "Kestova健康");
  EXPECT_EQ(seen[0].summary, "晨跑");
  EXPECT_EQ(seen[0].body, "五公里");
}

TEST_F(DesktopNotificationsTest, CancellingWithdrawsWhatWasShownAndWhatWaits) {
  ASSERT_TRUE(scheduler->scheduleLocalNotification(at(10, "r1", "喝水")));
  ASSERT_TRUE(scheduler->scheduleLocalNotification(at(20, "r2", "散步")));
  ASSERT_TRUE(scheduler->scheduleLocalNotification(at(300, "r3", "吃药")));
  // 30 seconds pass r1 at 10 and r2 at 20 but not r3 at 300, so two notifications are on show.
  fastForwardBy(30);
  ASSERT_EQ(waitForCalls(2).size(), 2u);  // the daemon numbers them 1 and 2

  scheduler->cancelLocalNotificationsWithIdentifierKey("r1");
  auto seen = waitForCalls(3);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2].method, "CloseNotification");
  EXPECT_EQ(seen[2].id, 1u);

  scheduler->cancelLocalNotificationsWithIdentifierKey("r3");  // not yet shown: it never is
  // 430 seconds have now passed in all, beyond r3's 300, so a cancelled r3 that still fired would
  // show up in the counts below.
  fastForwardBy(400);
  scheduler->cancelAllLocalNotifications();
  // r1 is already closed and r3 was not shown, so cancelling everything adds a single close, for
  // r2: two Notify and two CloseNotification calls in total.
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
  // Reads the fixture's own bus: its mock must have heard nothing, since the presenter was
  // replaced by one on the other bus.
  EXPECT_TRUE(calls().empty());
}

// Against the test's own daemon, which can be started on demand, appear late
// or hold its answers back.
class DesktopNotificationsFakeTest : public kstest::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    ASSERT_TRUE(bus.ok()) << bus.error();
    connection = kit::DBusConnection::open(bus.address());
    ASSERT_TRUE(connection);
    scheduler = LocalNotificationScheduler::shared();
    scheduler->setHandler([this](const LocalNotification& n) { delivered.push_back(n.alertBody); });
  }
  void TearDown() override {
    scheduler.reset();
    KitTest::TearDown();
  }
  // SetUp installs no presenter, so a test calls this, or sets its own, before it schedules.
  // slowAfterMs is how long an answer may take before it is reported as late.
  void present(unsigned slowAfterMs = 5000) {
    scheduler->setPresenter(kit::DesktopNotifications::make(connection, "Kestova健康", slowAfterMs));
  }
  static LocalNotification at(double secondsFromNow, std::string key, std::string body) {
    LocalNotification n;
    n.fireDate = kit::Date::now().addingTimeInterval(secondsFromNow);
    n.alertBody = std::move(body);
    n.identifierKey = std::move(key);
    return n;
  }
  // Runs the loop until every call the client made over the bus has its
  // answer handled: what is still to come after it, the client did not ask.
  void settleCalls() {
    // Both conditions are needed: with no call outstanding, a task still queued on the main loop
    // could make another one.
    waitFor([&] { return connection->unfinished() == 0 && kit::RunLoop::main().pendingTaskCount() == 0; });
  }
  std::vector<kstest::FakeNotifications::Call> waitForCalls(size_t count) {
    std::vector<kstest::FakeNotifications::Call> seen;
    waitFor([&] { return (seen = fake.calls()).size() >= count; });
    return seen;
  }

  // The fake is constructed from the bus, so the bus must be declared before it.
  kstest::PrivateBus bus;
  kstest::FakeNotifications fake{bus};
  std::shared_ptr<kit::DBusConnection> connection;
  std::shared_ptr<LocalNotificationScheduler> scheduler;
  std::vector<std::string> delivered;
};

TEST_F(DesktopNotificationsFakeTest, ADaemonInstalledForOnDemandStartIsStartedAndShowsTheReminder) {
  ASSERT_TRUE(fake.installOnDemand()) << bus.error();
  // Nobody owns the name yet; the reminder's own call has to make the bus start the daemon.
  EXPECT_FALSE(bus.hasOwner(kNotificationsService));
  present();
  ASSERT_TRUE(scheduler->scheduleLocalNotification(at(60, "r1", "测量血压")));
  fastForwardBy(61);
  ASSERT_TRUE(bus.waitForName(kNotificationsService));
  auto seen = waitForCalls(1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "Notify");
  EXPECT_EQ(seen[0].body, "测量血压");
}

TEST_F(DesktopNotificationsFakeTest, AReminderMissedWhileNoDaemonRanIsShownOnceOneAppears) {
  present();
  // Capturing starts before the reminders fall due, so the first failure message is in the file.
  StderrLog log;
  ASSERT_TRUE(scheduler->scheduleLocalNotification(at(5, "r1", "喝水")));
  ASSERT_TRUE(scheduler->scheduleLocalNotification(at(6, "r2", "散步")));
  fastForwardBy(7);
  EXPECT_EQ(delivered, (std::vector<std::string>{"喝水", "散步"}));
  scheduler->cancelLocalNotificationsWithIdentifierKey("r2");  // withdrawn before it could be shown
  // Both calls came back unanswered, named once, with the D-Bus error named once.
  ASSERT_TRUE(waitFor([&] { return log.has("ServiceUnknown"); }));
  settleCalls();  // the second answer too
  const std::string logged = log.text();
  EXPECT_NE(logged.find("org.freedesktop.DBus.Error.ServiceUnknown"), std::string::npos) << logged;
  // GLib puts "GDBus.Error:" before the name of a remote error; the logged text must not carry
  // that prefix.
  EXPECT_EQ(logged.find("GDBus.Error"), std::string::npos) << logged;
  // The first and last occurrence are at the same position only if there is just one. The check
  // above has already ruled out that both are missing.
  EXPECT_EQ(logged.find("ServiceUnknown"), logged.rfind("ServiceUnknown")) << logged;

  ASSERT_TRUE(fake.start());
  // Only r1 is expected: r2 was delivered to the application but withdrawn before the daemon
  // appeared.
  auto seen = waitForCalls(1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "Notify");
  EXPECT_EQ(seen[0].body, "喝水");
}

TEST_F(DesktopNotificationsFakeTest, AnAnswerThatComesLateStillLetsTheReminderBeWithdrawn) {
  ASSERT_TRUE(fake.start(/*hold=*/true));
  present(/*slowAfterMs=*/100);
  StderrLog log;
  ASSERT_TRUE(scheduler->scheduleLocalNotification(at(5, "r1", "喝水")));
  fastForwardBy(6);
  // The fake records the call on arrival, so it is visible here while its answer is still held.
  ASSERT_EQ(waitForCalls(1).size(), 1u);
  // Past the presenter's bound for an answer: it is named as late...
  EXPECT_TRUE(waitFor([&] { return log.has("no answer after 100 ms"); })) << log.text();
  // ...and its id is still taken when it comes.
  ASSERT_TRUE(fake.release());
  // The id needed for closing comes with the answer, so that answer must be handled before the
  // cancel below.
  settleCalls();
  scheduler->cancelLocalNotificationsWithIdentifierKey("r1");
  auto seen = waitForCalls(2);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].method, "CloseNotification");
  EXPECT_EQ(seen[1].id, seen[0].id);
}

TEST_F(DesktopNotificationsFakeTest, ReplacingTheListWithdrawsOnlyWhatIsGoneOrChanged) {
  ASSERT_TRUE(fake.start());
  present();
  std::vector<LocalNotification> list{at(5, "r1", "喝水"), at(6, "r2", "散步"), at(600, "r3", "吃药")};
  scheduler->replaceLocalNotifications(list);
  // Passes r1 at 5 and r2 at 6, while r3 at 600 keeps waiting.
  fastForwardBy(10);
  ASSERT_EQ(waitForCalls(2).size(), 2u);
  // An unchanged list must cause no call, neither a close nor a second showing. Any extra call
  // would push the total above the three expected below.
  scheduler->replaceLocalNotifications(list);  // the same list again
  list.erase(list.begin());                    // r1 deleted
  scheduler->replaceLocalNotifications(list);
  auto seen = waitForCalls(3);
  settleCalls();  // nothing more comes
  // The wait above ends at the third call, so the log is read again after settling to reveal a
  // possible fourth.
  seen = fake.calls();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2].method, "CloseNotification");
  EXPECT_EQ(seen[2].id, seen[0].id);
  // Just r3 is still scheduled; r2 stays in the list but has already fired.
  EXPECT_EQ(scheduler->scheduledCount(), 1u);
}

// A bus that takes the connection and never answers: the connection is made
// on its own thread, the reminder still reaches the application, the loop
// keeps turning and letting go of the connection does not wait for the bus.
TEST_F(DesktopNotificationsFakeTest, ABusThatNeverAnswersHoldsNothingUp) {
  auto silent = kit::DBusConnection::connect(bus.muteAddress());
  ASSERT_TRUE(bus.ok()) << bus.error();
  scheduler->setPresenter(kit::DesktopNotifications::make(silent, "Kestova健康"));
  ASSERT_TRUE(scheduler->scheduleLocalNotification(at(5, "r1", "喝水")));
  fastForwardBy(6);
  scheduler->cancelAllLocalNotifications();
  EXPECT_EQ(delivered, std::vector<std::string>{"喝水"});
  // Counts turns of the loop: 30 of them must complete with no frame held up while the bus stays
  // silent.
  int turned = 0;
  const auto frames = kstest::turnFrames([&] { return ++turned == 30; }, 10);
  EXPECT_TRUE(frames.done);
  EXPECT_TRUE(kstest::heldUpNoFrame(frames));
  EXPECT_FALSE(silent->unconnected());  // still trying
  // The presenter was given this connection too. It is removed first so that the reset below does
  // not merely drop one of several references.
  scheduler->setPresenter(nullptr);
  // A wait for the bus lasts its 25 s time-out or for ever; measured less
  // the waits for a core, so a busy machine does not count.
  EXPECT_LT(kstest::asOneFrame([&] { silent.reset(); }).longestRun, 20.0);
}

TEST(DBusConnection, ConnectingWithoutWaitingToNoBusFailsEachCallWithTheReason) {
  auto connection = kit::DBusConnection::connect("unix:path=/nonexistent/ks-bus");
  ASSERT_TRUE(connection);
  std::promise<std::string> failed;
  // The call is made from a posted task, and its callback writes to locals of this test, so the
  // test waits for the promise before it looks at anything else.
  connection->post([&] {
    connection->call("org.freedesktop.Notifications", "/", "org.freedesktop.Notifications", "GetCapabilities", nullptr,
                     1000, [&](GVariant* reply, const GError* error) {
                       // An unexpected reply also fulfils the promise, so the test fails on the
                       // text instead of waiting out its limit.
                       failed.set_value(reply ? "answered" : kit::DBusConnection::describe(error));
                     });
  });
  auto answer = failed.get_future();
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(120)), std::future_status::ready);
  const std::string reason = answer.get();
  EXPECT_NE(reason.find("cannot connect to the D-Bus bus"), std::string::npos) << reason;
  ASSERT_TRUE(connection->unconnected());
  // The connection keeps the same reason it gave to the failed call, so it can be asked for later.
  EXPECT_EQ(*connection->unconnected(), reason);
}

TEST(DBusConnection, NoBusAtTheAddressIsAnErrorNotAHang) {
  kit::OptError error;
  auto connection = kit::DBusConnection::open("unix:path=/nonexistent/ks-bus", &error);
  // Failure shows in two ways: the returned pointer is null and the error is filled in.
  EXPECT_FALSE(connection);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain, kit::kDBusErrorDomain);
}

}  // namespace
