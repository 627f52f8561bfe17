#include "kit/foundation/notification_center.h"

#include <gtest/gtest.h>

#include <thread>

#include "kit/foundation/observable.h"
#include "kit_test.h"

namespace {

using kit::Notification;
using kit::NotificationCenter;

class NotificationCenterTest : public kstest::KitTest {};

struct Sender : kit::Object {};

TEST_F(NotificationCenterTest, PostReachesObserversByNameAndSenderInOrder) {
  auto center = NotificationCenter::defaultCenter();
  auto field = std::make_shared<Sender>(), other = std::make_shared<Sender>();
  std::vector<std::string> heard;
  center->addObserverForName(
      "done", nullptr, [&](const Notification& n) { heard.push_back("any:" + kit::stringValue(n.userInfo["type"])); });
  center->addObserverForName("done", field.get(), [&](const Notification& n) {
    EXPECT_EQ(n.object, field);
    heard.push_back("field");
  });
  center->addObserverForName("", nullptr, [&](const Notification& n) { heard.push_back("all:" + n.name); });

  center->postNotificationName("done", field, {{"type", 0}});
  center->postNotificationName("done", other, {{"type", 6}});
  center->postNotificationName("else");
  EXPECT_EQ(heard, (std::vector<std::string>{"any:0", "field", "all:done", "any:6", "all:done", "all:else"}));
}

TEST_F(NotificationCenterTest, ObserversAreRemovedByTokenOrOwner) {
  auto center = NotificationCenter::defaultCenter();
  int owner = 0, a = 0, b = 0, c = 0;
  auto token = center->addObserverForName("n", nullptr, [&](const Notification&) { ++a; });
  center->addObserver(&owner, "n", nullptr, [&](const Notification&) { ++b; });
  center->addObserver(&owner, "m", nullptr, [&](const Notification&) { ++c; });
  center->postNotificationName("n");
  center->removeObserver(token);
  center->removeObserver(&owner, "m");
  center->postNotificationName("n");
  center->postNotificationName("m");
  center->removeObserver(&owner);
  center->postNotificationName("n");
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(c, 0);
  EXPECT_EQ(center->observerCount(), 0u);
}

TEST_F(NotificationCenterTest, ObserverRemovedDuringAPostIsNotCalled) {
  auto center = NotificationCenter::defaultCenter();
  int later = 0;
  kit::ObserverToken second;
  center->addObserverForName("n", nullptr, [&](const Notification&) { center->removeObserver(second); });
  second = center->addObserverForName("n", nullptr, [&](const Notification&) { ++later; });
  center->postNotificationName("n");
  EXPECT_EQ(later, 0);
}

TEST_F(NotificationCenterTest, DeliversOnThePostingThread) {
  auto center = NotificationCenter::defaultCenter();
  std::thread::id seen;
  center->addObserverForName("bt", nullptr, [&](const Notification&) { seen = std::this_thread::get_id(); });
  std::thread poster([&] { center->postNotificationName("bt"); });
  auto id = poster.get_id();
  poster.join();
  EXPECT_EQ(seen, id);
}

TEST(ObservableTest, NotifiesNewAndOldOnEverySet) {
  kit::Observable<int> type(0);
  std::vector<std::pair<int, int>> changes;
  auto token = type.observe([&](const int& now, const int& old) { changes.emplace_back(now, old); });
  type.set(6);
  type.set(6);  // unchanged still notifies
  type.removeObserver(token);
  type.set(7);
  EXPECT_EQ(changes, (std::vector<std::pair<int, int>>{{6, 0}, {6, 6}}));
  EXPECT_EQ(type.get(), 7);
}

}  // namespace
