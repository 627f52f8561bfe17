/*
 * State is stored first and announced afterwards through blocks queued on the main queue, so
 * observers and callbacks that read the client back find the new values.
 */
#include "kit/components/push_client.h"

#include "kit/app/application.h"
#include "kit/foundation/notification_center.h"
#include "kit/foundation/shared.h"
#include "kit/runtime/run_loop.h"

namespace kit {

std::shared_ptr<PushClient> PushClient::shared() { return SharedInstance<PushClient>::get(); }

namespace {
// Only the pointer is captured, so the name must outlive the queued block; the callers here pass
// constants.
void postLater(const char* name) {
  dispatchMain([name] { NotificationCenter::defaultCenter()->postNotificationName(name); });
}
}  // namespace

void PushClient::registerForRemoteNotificationTypes(unsigned types, std::optional<std::set<std::string>> categories) {
  types_ = types;
  categories_ = std::move(categories);
  Application::sharedApplication()->registerForRemoteNotifications();
}

void PushClient::setupWithOption(const Value& launchOptions) {
  launchOptions_ = launchOptions;
  postLater(kPushNetworkDidSetupNotification);
  postLater(kPushNetworkDidLoginNotification);
}

bool PushClient::registerDeviceToken(const Bytes& token) {
  // A refused token leaves the earlier one in place and posts nothing.
  if (token.empty()) return false;
  deviceToken_ = token;
  postLater(kPushNetworkDidRegisterNotification);
  return true;
}

void PushClient::setTagsAlias(Tags tags, std::optional<std::string> alias, TagsAliasCallback callback) {
  requests_.push_back({tags, alias});
  // An empty set is stored as nothing, while the request recorded above keeps it as given.
  if (tags) tags_ = tags->empty() ? Tags() : tags;
  if (alias) alias_ = alias->empty() ? std::optional<std::string>() : alias;
  if (!callback) return;
  // The callback gets the request's own values: clearing with alias "" passes "", though alias()
  // then holds nothing.
  dispatchMain(
      [callback = std::move(callback), tags = std::move(tags), alias = std::move(alias)] { callback(0, tags, alias); });
}

}  // namespace kit
