/*
 * Keeps two stores in step: the list of names in the user defaults and one keychain password per
 * name. Changes start from load(), so a list in the older form is put right on the way, and those
 * that alter the list write their copy back whole. Keychain calls are only started here, and the
 * answers that matter are handled later on the main queue. A name's password is removed only when
 * no entry left in the list carries that name.
 */
#include "core/KSRememberedAccounts.h"

#include "kit/foundation/user_defaults.h"
#include "kit/runtime/thread_check.h"
#include "kit/store/keychain.h"
#include "ui/base/NSString+Addition.h"

namespace {

std::shared_ptr<kit::UserDefaults> defaults() { return kit::UserDefaults::standardUserDefaults(); }
std::shared_ptr<kit::Keychain> keychain() { return kit::Keychain::shared(); }

bool hasName(const kit::Value& entry, const std::string& name) {
  const kit::Value* v = entry.is_object() ? kit::find(entry, kUsersInfoUserNameKey) : nullptr;
  return v && v->is_string() && v->get<std::string>() == name;
}

}  // namespace

kit::Value KSRememberedAccounts::load() {
  kit::Value list = defaults()->objectForKey(kUsersInfoArrayKey);
  if (!list.is_array()) return nullptr;
  // Older lists kept the password beside the name: move it to the keychain.
  // Newest entries win when a name appears twice; an entry keeps its
  // password until the keychain has stored it, so nothing is lost.
  bool migrated = false;
  // Walks from the end so that the oldest password is queued first. With one name at 0 and at 3,
  // the password from 3 is stored first and the one from 0 replaces it.
  for (size_t i = list.size(); i-- > 0;) {
    kit::Value& entry = list[i];
    if (!entry.is_object() || !entry.contains(kUsersInfoPassWordKey)) continue;
    const kit::Value& password = entry[kUsersInfoPassWordKey];
    if (NSStringAddition::isNullOrNilOrEmpty(password)) {
      entry.erase(kUsersInfoPassWordKey);
      migrated = true;
      continue;
    }
    const std::string name = userNameAt(list, i), secret = kit::stringValue(password);
    // Name and password are captured as copies because the answer may come after this list is
    // gone. Until then the list that load() returns can still have password fields in it.
    keychain()->storePassword(kKeychainServiceName, name, secret, [name, secret](const kit::OptError& error) {
      KS_ASSERT_MAIN_QUEUE();
      if (error) return;
      // Written back without it, as the list is now.
      kit::Value now = defaults()->objectForKey(kUsersInfoArrayKey);
      if (!now.is_array()) return;
      bool changed = false;
      for (auto& e : now) {
        // Both name and password must match. An entry of the same name with a different password
        // is left for the answer to its own store.
        if (hasName(e, name) && e.contains(kUsersInfoPassWordKey) &&
            kit::stringValue(e[kUsersInfoPassWordKey]) == secret) {
          e.erase(kUsersInfoPassWordKey);
          changed = true;
        }
      }
      if (changed) store(now);
    });
  }
  if (migrated) store(list);
  return list;
}

std::string KSRememberedAccounts::userNameAt(const kit::Value& list, size_t index) {
  if (!list.is_array() || index >= list.size() || !list[index].is_object()) return {};
  const kit::Value* name = kit::find(list[index], kUsersInfoUserNameKey);
  return name ? kit::stringValue(*name) : std::string();
}

void KSRememberedAccounts::passwordForUserName(const std::string& userName,
                                               std::function<void(const std::string&)> done) {
  keychain()->readPassword(kKeychainServiceName, userName,
                           [done = std::move(done)](const std::optional<std::string>& password) {
                             KS_ASSERT_MAIN_QUEUE();
                             done(password.value_or(std::string()));
                           });
}

kit::Value KSRememberedAccounts::rememberUserName(const std::string& userName, const std::string& password) {
  kit::Value list = load();
  if (!list.is_array()) list = kit::Value::array();
  std::optional<size_t> found;
  for (size_t i = 0; i < list.size(); ++i) {
    if (hasName(list[i], userName)) {
      found = i;
      break;
    }
  }
  list.insert(list.begin(), kit::Value{{kUsersInfoUserNameKey, userName}});
  // The insert moved the old entry one place on: found at 2, it is now at 3. Remembering a known
  // name again therefore leaves the count unchanged.
  if (found) list.erase(list.begin() + static_cast<std::ptrdiff_t>(*found + 1));
  std::optional<std::string> dropped;
  if (list.size() > kMaximumCount) {
    dropped = userNameAt(list, list.size() - 1);
    list.erase(list.end() - 1);
  }
  // Queued after any stores that load() has just started, so an older password of this name cannot
  // end up over the new one.
  keychain()->storePassword(kKeychainServiceName, userName, password);
  store(list);
  if (dropped) forgetPasswordUnlessListed(list, *dropped);
  return list;
}

kit::Value KSRememberedAccounts::removeAtIndex(size_t row) {
  kit::Value list = load();
  if (!list.is_array()) return nullptr;
  // The last entry takes the key with it, so the next load() finds no array and answers null.
  if (list.size() == 1) {
    const std::string name = userNameAt(list, 0);
    defaults()->removeObjectForKey(kUsersInfoArrayKey);
    keychain()->removePassword(kKeychainServiceName, name);
    return nullptr;
  }
  if (row < list.size()) {
    const std::string name = userNameAt(list, row);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(row));
    store(list);
    forgetPasswordUnlessListed(list, name);
  }
  return list;
}

void KSRememberedAccounts::updatePasswordForUserName(const std::string& userName, const std::string& password) {
  kit::Value list = load();
  if (!list.is_array()) return;
  for (const auto& entry : list) {
    if (hasName(entry, userName)) {
      keychain()->storePassword(kKeychainServiceName, userName, password);
      return;
    }
  }
}

void KSRememberedAccounts::store(const kit::Value& list) { defaults()->setObject(list, kUsersInfoArrayKey); }

// Expects the list as it is after the removal. A list may hold a name twice, and both entries
// share one keychain item, which must stay while either remains.
void KSRememberedAccounts::forgetPasswordUnlessListed(const kit::Value& list, const std::string& userName) {
  for (const auto& entry : list)
    if (hasName(entry, userName)) return;
  keychain()->removePassword(kKeychainServiceName, userName);
}
