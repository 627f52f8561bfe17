#pragma once
// The accounts remembered on this device for the login screen: the user
// names in the preferences under "UsersInfoArray" (newest first, one entry
// per name, at most 20, the key removed with the last entry), each password
// in the keychain under its user name. A list written in the older form,
// with a "PassWord" in each entry, moves those passwords into the keychain
// the first time it is read and is written back without them. The keychain
// is asked off the main thread, in the order asked; reads answer on the
// main queue.
#include <functional>
#include <optional>
#include <string>

#include "kit/foundation/value.h"

inline constexpr const char* kUsersInfoArrayKey = "UsersInfoArray";
inline constexpr const char* kUsersInfoUserNameKey = "UserName";
inline constexpr const char* kUsersInfoPassWordKey = "PassWord";

class KSRememberedAccounts {
 public:
  // The keychain service of the remembered passwords (apart from the
  // signed-in member's item, which the login removes when not remembering).
  static constexpr const char* kKeychainServiceName = "kKSSTKeyRememberedAccountsServiceName";
  static constexpr size_t kMaximumCount = 20;

  // The list of {"UserName": text} entries, or null when nothing is remembered.
  static kit::Value load();
  static std::string userNameAt(const kit::Value& list, size_t index);
  // The remembered password of a user name (empty when there is none), on
  // the main queue.
  static void passwordForUserName(const std::string& userName, std::function<void(const std::string&)> done);

  // After a successful sign-in with remember-password on: the name moves to
  // the front with this password; the oldest beyond 20 is forgotten.
  static kit::Value rememberUserName(const std::string& userName, const std::string& password);
  // Forgets the entry at the row (re-read first); the last one removes the key.
  static kit::Value removeAtIndex(size_t row);
  // After a password change or reset: a remembered name keeps its place and
  // gets the new password; other names are not added.
  static void updatePasswordForUserName(const std::string& userName, const std::string& password);

 private:
  static void store(const kit::Value& list);
  static void forgetPasswordUnlessListed(const kit::Value& list, const std::string& userName);
};
