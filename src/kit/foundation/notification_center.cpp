/*
 * Keeps observers in the order they were added. A post collects the matching blocks under the
 * mutex, then calls them with it released, checking each registration's id again just before its
 * call. An observer added during a post is therefore not called by that post.
 */
#include "kit/foundation/notification_center.h"

#include <algorithm>

#include "kit/foundation/shared.h"

namespace kit {

std::shared_ptr<NotificationCenter> NotificationCenter::defaultCenter() {
  return SharedInstance<NotificationCenter>::get();
}

ObserverToken NotificationCenter::addObserver(const void* owner, std::string name, const Object* object,
                                              NotificationBlock block) {
  std::lock_guard lock(mutex_);
  // Ids start at 1, so an empty token, with id 0, matches no entry.
  uint64_t id = nextId_++;
  // The block is shared so that a running post keeps it alive even when the block removes its own
  // observer.
  entries_.push_back(Entry{id, owner, std::move(name), object, std::make_shared<NotificationBlock>(std::move(block))});
  return ObserverToken{id};
}

void NotificationCenter::removeObserver(ObserverToken token) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const Entry& e) { return e.id == token.id; });
}

void NotificationCenter::removeObserver(const void* owner) {
  // Observers added without an owner all store nullptr; going on here would remove every one of
  // them.
  if (!owner) return;
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const Entry& e) { return e.owner == owner; });
}

void NotificationCenter::removeObserver(const void* owner, std::string_view name, const Object* object) {
  if (!owner) return;
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const Entry& e) {
    // An empty name or null object widens the removal. An observer added for every name stores an
    // empty name, so asking for a specific name leaves it in place.
    return e.owner == owner && (name.empty() || e.name == name) && (!object || e.object == object);
  });
}

bool NotificationCenter::isRegistered(uint64_t id) const {
  std::lock_guard lock(mutex_);
  return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.id == id; });
}

void NotificationCenter::postNotification(const Notification& n) {
  std::vector<std::pair<uint64_t, std::shared_ptr<NotificationBlock>>> matching;
  {
    std::lock_guard lock(mutex_);
    for (const Entry& e : entries_) {
      if ((e.name.empty() || e.name == n.name) && (!e.object || e.object == n.object.get()))
        matching.emplace_back(e.id, e.block);
    }
  }
  // Blocks run unlocked, so they may post, add or remove observers; one
  // removed by an earlier block of this post is not called.
  for (auto& [id, block] : matching) {
    if (*block && isRegistered(id)) (*block)(n);
  }
}

size_t NotificationCenter::observerCount() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace kit
