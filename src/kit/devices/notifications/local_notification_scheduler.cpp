/*
 * Keeps notifications until they are due and saves the waiting ones as JSON, so they outlive the
 * process. Loading, scheduling and replacing all go through add, which gives each entry an id and
 * a one-shot timer. When a timer fires, its entry is removed, then shown by the presenter and
 * passed to the handler. Changes to the list only mark it dirty and post one write to the main
 * queue. What was presented under a key is remembered separately, so that a later replacement can
 * withdraw it.
 */
#include "kit/devices/notifications/local_notification_scheduler.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "kit/foundation/paths.h"
#include "kit/foundation/shared.h"
#include "kit/runtime/run_loop.h"
#include "kit/runtime/thread_check.h"
#include "kit/runtime/timer.h"

namespace kit {

namespace {

// A member of another type counts as absent, so one odd field does not cost the whole entry.
std::optional<std::string> textMember(const Value& entry, const char* key) {
  const Value* v = find(entry, key);
  if (v && v->is_string()) return v->get<std::string>();
  return std::nullopt;
}

// The fire date is dereferenced unchecked: entries get here only through add, whose callers make
// sure there is one. Absent texts are left out, so they read back as absent and not as empty
// strings.
Value toValue(const LocalNotification& n) {
  Value v = Value::object();
  v["fireDate"] = n.fireDate->timeIntervalSince1970();
  v["alertBody"] = n.alertBody;
  if (n.alertDetail) v["alertDetail"] = *n.alertDetail;
  if (n.alertAction) v["alertAction"] = *n.alertAction;
  v["applicationIconBadgeNumber"] = n.applicationIconBadgeNumber;
  if (n.soundName) v["soundName"] = *n.soundName;
  if (n.identifierKey) v["identifierKey"] = *n.identifierKey;
  v["userInfo"] = n.userInfo;
  return v;
}

// Nothing for an entry that is not one we wrote.
std::optional<LocalNotification> fromValue(const Value& v) {
  const Value* fire = find(v, "fireDate");
  // Only the fire date is required, since no timer could be set without it; other members fall
  // back to their defaults.
  if (!fire || !fire->is_number()) return std::nullopt;
  LocalNotification n;
  n.fireDate = Date(fire->get<double>());
  n.alertBody = textMember(v, "alertBody").value_or("");
  n.alertDetail = textMember(v, "alertDetail");
  n.alertAction = textMember(v, "alertAction");
  if (const Value* badge = find(v, "applicationIconBadgeNumber"); badge && badge->is_number_integer())
    n.applicationIconBadgeNumber = badge->get<long>();
  n.soundName = textMember(v, "soundName");
  n.identifierKey = textMember(v, "identifierKey");
  if (const Value* info = find(v, "userInfo"); info && info->is_object()) n.userInfo = *info;
  return n;
}

}  // namespace

std::shared_ptr<LocalNotificationScheduler> LocalNotificationScheduler::shared() {
  return SharedInstance<LocalNotificationScheduler>::get([] { return make(storeFile()); });
}

// Use this instead of the constructor, which leaves the saved notifications unread.
std::shared_ptr<LocalNotificationScheduler> LocalNotificationScheduler::make(std::filesystem::path file) {
  auto scheduler = std::make_shared<LocalNotificationScheduler>(std::move(file));
  scheduler->load();  // its timers need the shared owner
  return scheduler;
}

std::filesystem::path LocalNotificationScheduler::storeFile() { return paths::dataRoot() / "LocalNotifications.json"; }

LocalNotificationScheduler::LocalNotificationScheduler(std::filesystem::path file) : file_(std::move(file)) {}

LocalNotificationScheduler::~LocalNotificationScheduler() {
  for (auto& e : entries_)
    if (e.timer) e.timer->invalidate();
  // Written at once, because a write already posted holds only a weak pointer and would find
  // nothing to save.
  synchronize();
}

void LocalNotificationScheduler::load() {
  std::error_code ec;
  // No file is the normal first start, so nothing is reported.
  if (!std::filesystem::exists(file_, ec)) return;
  std::ifstream in(file_, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  Value list = readJson(text.str());
  if (list.is_discarded() || !list.is_array()) {
    // Kept beside, so the next write does not destroy what may be recovered.
    auto aside = file_;
    aside += ".unreadable";
    std::filesystem::rename(file_, aside, ec);
    std::fprintf(stderr, "kit: local notifications unreadable, starting empty (kept as %s)\n", aside.c_str());
    return;
  }
  const Date now = Date::now();
  size_t dropped = 0;
  for (const auto& v : list) {
    // The tests run in this order because the date may be read only once the entry is known to be
    // valid. Entries beyond the limit are dropped in file order, not by date.
    auto n = fromValue(v);
    // Came due while the application was not running: they are not shown late.
    if (!n || *n->fireDate <= now || entries_.size() >= kMaximumScheduled) {
      ++dropped;
      continue;
    }
    add(std::move(*n));
  }
  // An intact file is not rewritten; only dropped entries call for a new one.
  if (dropped) changed();
}

bool LocalNotificationScheduler::scheduleLocalNotification(const LocalNotification& notification) {
  KS_ASSERT_MAIN_QUEUE();
  // The missing date is tested first, as the comparison reads it. A date equal to now is accepted
  // and fires at once, whereas load drops such an entry.
  if (!notification.fireDate || *notification.fireDate < Date::now()) return false;
  if (entries_.size() >= kMaximumScheduled) return true;
  add(notification);
  changed();
  return true;
}

// The caller must have checked the date and the limit, and calls changed() itself, so that a batch
// is marked once at its end.
void LocalNotificationScheduler::add(LocalNotification notification) {
  Entry entry;
  entry.id = nextId_++;
  entry.notification = std::move(notification);
  entries_.push_back(std::move(entry));
  startTimer(entries_.back());
}

void LocalNotificationScheduler::startTimer(Entry& entry) {
  std::weak_ptr<LocalNotificationScheduler> weak = weakAs<LocalNotificationScheduler>();
  // The timer remembers the id and not the entry, because entries_ moves its elements as it grows
  // and shrinks. Ids count upward, so a late timer finds nothing instead of a newer entry.
  const uint64_t id = entry.id;
  // The date may pass between the caller's check and this line; a result of -0.2 becomes 0 and
  // fires without delay.
  double interval = std::max(0.0, entry.notification.fireDate->timeIntervalSinceNow());
  entry.timer = Timer::scheduledTimer(interval, false, [weak, id](Timer&) {
    if (auto self = weak.lock()) self->fired(id);
  });
}

void LocalNotificationScheduler::fired(uint64_t id) {
  KS_ASSERT_MAIN_QUEUE();
  auto it = std::find_if(entries_.begin(), entries_.end(), [id](const Entry& e) { return e.id == id; });
  if (it == entries_.end()) return;
  // Taken out and erased before anyone is told, so a presenter or handler that schedules or
  // cancels may change entries_ freely and no longer sees this one waiting.
  LocalNotification notification = std::move(it->notification);
  entries_.erase(it);
  changed();
  if (presenter_) {
    presenter_->present(notification);
    // Withdrawal goes by key, so one without a key would be of no use in this list.
    if (notification.identifierKey) {
      presented_.push_back(notification);
      // The desktop keeps few; the oldest are long gone from it.
      if (presented_.size() > kMaximumScheduled) presented_.erase(presented_.begin());
    }
  }
  if (handler_) {
    Handler handler = handler_;  // the handler may replace itself
    handler(notification);
  }
}

void LocalNotificationScheduler::cancelLocalNotificationsWithIdentifierKey(const std::string& identifierKey) {
  KS_ASSERT_MAIN_QUEUE();
  // Asked even when nothing waits under the key, since the notification may already be on screen.
  if (presenter_) presenter_->withdraw(identifierKey);
  std::erase_if(presented_, [&](const LocalNotification& n) { return n.identifierKey == identifierKey; });
  auto gone = std::remove_if(entries_.begin(), entries_.end(),
                             [&](const Entry& e) { return e.notification.identifierKey == identifierKey; });
  if (gone == entries_.end()) return;
  for (auto it = gone; it != entries_.end(); ++it)
    if (it->timer) it->timer->invalidate();
  entries_.erase(gone, entries_.end());
  changed();
}

void LocalNotificationScheduler::cancelAllLocalNotifications() {
  KS_ASSERT_MAIN_QUEUE();
  // The screen is cleared before the empty check, because shown notifications have already left
  // entries_.
  if (presenter_) presenter_->withdrawAll();
  presented_.clear();
  if (entries_.empty()) return;
  for (auto& e : entries_)
    if (e.timer) e.timer->invalidate();
  entries_.clear();
  changed();
}

// Makes the given list the whole schedule. Shown notifications no longer in it are withdrawn
// first; then the waiting ones are thrown away and rebuilt with new ids and timers, even where
// nothing changed.
void LocalNotificationScheduler::replaceLocalNotifications(const std::vector<LocalNotification>& notifications) {
  KS_ASSERT_MAIN_QUEUE();
  auto listed = [&](const LocalNotification& n) {
    // Compares the whole notification and not just its key: if "a" was shown with "5 minutes" and
    // the list now has "a" with "10 minutes", the shown one is withdrawn.
    return std::find(notifications.begin(), notifications.end(), n) != notifications.end();
  };
  // Keys to withdraw: shown with content that is no longer listed (a
  // waiting one was never shown).
  std::vector<std::string> gone;
  auto note = [&](const LocalNotification& n) {
    if (n.identifierKey && !listed(n) && std::find(gone.begin(), gone.end(), *n.identifierKey) == gone.end())
      gone.push_back(*n.identifierKey);
  };
  // The keys are collected before the removal, as the loop below erases from the list being walked
  // here.
  for (const auto& n : presented_) note(n);
  for (const auto& key : gone) {
    if (presenter_) presenter_->withdraw(key);
    std::erase_if(presented_, [&](const LocalNotification& n) { return n.identifierKey == key; });
  }

  // These point into the caller's list, which stays in place for this call; add makes the copies.
  std::vector<const LocalNotification*> coming;
  const Date now = Date::now();
  for (const auto& n : notifications)
    if (n.fireDate && *n.fireDate >= now) coming.push_back(&n);
  // Sorting before the cut keeps the soonest ones when there are too many, and a stable sort
  // leaves equal dates in the caller's order.
  std::stable_sort(coming.begin(), coming.end(),
                   [](const auto* a, const auto* b) { return *a->fireDate < *b->fireDate; });
  if (coming.size() > kMaximumScheduled) coming.resize(kMaximumScheduled);
  for (auto& e : entries_)
    if (e.timer) e.timer->invalidate();
  entries_.clear();
  for (const auto* n : coming) add(*n);
  changed();
}

// Returns copies in the order they were added, which need not be the order of their dates.
std::vector<LocalNotification> LocalNotificationScheduler::scheduledLocalNotifications() const {
  std::vector<LocalNotification> out;
  out.reserve(entries_.size());
  for (const auto& e : entries_) out.push_back(e.notification);
  return out;
}

void LocalNotificationScheduler::changed() {
  dirty_ = true;
  // Several changes share one write: of three notifications scheduled in a row, the first posts
  // the job, the other two only set dirty_, and the job then saves all three.
  if (writePending_) return;
  writePending_ = true;
  std::weak_ptr<LocalNotificationScheduler> weak = weakAs<LocalNotificationScheduler>();
  dispatchMain([weak] {
    if (auto self = weak.lock()) {
      // Cleared before writing, so a later change can post a new job even when this write fails.
      self->writePending_ = false;
      self->synchronize();
    }
  });
}

void LocalNotificationScheduler::synchronize() {
  if (!dirty_) return;
  Value list = Value::array();
  for (const auto& e : entries_) list.push_back(toValue(e.notification));
  // dirty_ falls only after a successful write, so after a failure the next change or the
  // destructor tries again. An empty schedule is written as an empty array, which clears the old
  // entries from the file.
  if (paths::writeFileAtomically(file_, list.dump())) dirty_ = false;
  else std::fprintf(stderr, "kit: could not write the local notifications to %s\n", file_.c_str());
}

}  // namespace kit
