#pragma once
// The push-notification client as the application sees it: registration
// for the notification types, the device token, the badge kept with the
// service, and tags and an alias bound to this device. There is no push
// service behind it; it keeps what it was told (the bound tags and alias,
// and every request in order) and reports each request's outcome to the
// given callback on a later turn of the main queue.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kit/foundation/bytes.h"
#include "kit/foundation/object.h"
#include "kit/foundation/value.h"

namespace kit {

// What the client posts in the default notification centre.
inline constexpr const char* kPushNetworkDidSetupNotification = "kit.PushClient.networkDidSetup";
inline constexpr const char* kPushNetworkDidCloseNotification = "kit.PushClient.networkDidClose";
inline constexpr const char* kPushNetworkDidRegisterNotification = "kit.PushClient.networkDidRegister";
inline constexpr const char* kPushNetworkDidLoginNotification = "kit.PushClient.networkDidLogin";
inline constexpr const char* kPushNetworkDidReceiveMessageNotification = "kit.PushClient.networkDidReceiveMessage";
inline constexpr const char* kPushServiceErrorNotification = "kit.PushClient.serviceError";

// Notification types a registration asks for.
enum PushNotificationType : unsigned {
  kPushNotificationTypeBadge = 1 << 0,
  kPushNotificationTypeSound = 1 << 1,
  kPushNotificationTypeAlert = 1 << 2,
};

class PushClient : public Object {
 public:
  using Tags = std::optional<std::set<std::string>>;
  // Result code (0: success), then the tags and the alias of the request.
  using TagsAliasCallback =
      std::function<void(int resultCode, const Tags& tags, const std::optional<std::string>& alias)>;

  struct Request {
    Tags tags;
    std::optional<std::string> alias;
  };

  static std::shared_ptr<PushClient> shared();

  // Registers for the types (categories are kept, not used); the system
  // then hands the device token to the application delegate.
  void registerForRemoteNotificationTypes(unsigned types, std::optional<std::set<std::string>> categories = {});
  unsigned registeredTypes() const { return types_; }
  // Keeps the launch options; the connection reports it is set up and
  // logged in on a later turn.
  void setupWithOption(const Value& launchOptions);
  const std::optional<Value>& launchOptions() const { return launchOptions_; }
  // The device token the application got from the system; an empty one is
  // refused (false). Registering reports on a later turn.
  bool registerDeviceToken(const Bytes& token);
  const Bytes& deviceToken() const { return deviceToken_; }
  // The badge the service keeps for this device (never below 0).
  long badge() const { return badge_; }
  void setBadge(long badge) { badge_ = badge < 0 ? 0 : badge; }
  // A remote notification the application received, handed on.
  void handleRemoteNotification(const Value& userInfo) { handled_.push_back(userInfo); }
  const std::vector<Value>& handledNotifications() const { return handled_; }

  // Tags or alias given as nothing are left as they are; an empty alias (or
  // an empty set of tags) clears them.
  void setTagsAlias(Tags tags, std::optional<std::string> alias, TagsAliasCallback callback);

  // What is bound now: nothing when never set or cleared.
  const std::optional<std::string>& alias() const { return alias_; }
  const Tags& tags() const { return tags_; }
  const std::vector<Request>& requests() const { return requests_; }

 private:
  std::optional<std::string> alias_;
  Tags tags_;
  std::vector<Request> requests_;
  unsigned types_ = 0;
  std::optional<std::set<std::string>> categories_;
  std::optional<Value> launchOptions_;
  Bytes deviceToken_;
  long badge_ = 0;
  std::vector<Value> handled_;
};

}  // namespace kit
