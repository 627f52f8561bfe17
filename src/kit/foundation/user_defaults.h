#pragma once
// The user's preferences: a dictionary kept in memory and saved as a
// property list at paths::preferencesFile() (mode 0600) after every change.
// A missing file reads as empty; a malformed one is reported through
// lastError() and reads as empty; the file is kept beside as
// "<name>.unreadable" so the next save does not destroy it.
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "kit/foundation/error.h"
#include "kit/foundation/value.h"

namespace kit {

class UserDefaults {
 public:
  // The shared instance, loaded from the preferences file on first use.
  static std::shared_ptr<UserDefaults> standardUserDefaults();

  UserDefaults();

  // A copy of the stored value, or null when the key is not set.
  Value objectForKey(std::string_view key) const;
  std::string stringForKey(std::string_view key) const;  // empty when unset
  int64_t integerForKey(std::string_view key) const;     // 0 when unset
  bool boolForKey(std::string_view key) const;           // by the value reading rules

  // Stores a value (null removes the key). A value that holds null inside
  // has no property-list form: it is refused with an error and nothing changes.
  OptError setObject(const Value& value, std::string_view key);
  OptError setInteger(int64_t value, std::string_view key) { return setObject(value, key); }
  OptError setDouble(double value, std::string_view key) { return setObject(value, key); }
  OptError setBool(bool value, std::string_view key) { return setObject(value, key); }
  OptError removeObjectForKey(std::string_view key);

  // Every stored pair.
  Value dictionaryRepresentation() const;
  // Saves now; changes are saved as they are made, so this only retries.
  OptError synchronize();
  // The last load or save failure, if any.
  OptError lastError() const;

 private:
  OptError saveLocked();
  mutable std::mutex mutex_;
  Value values_ = Value::object();
  OptError lastError_;
};

}  // namespace kit
