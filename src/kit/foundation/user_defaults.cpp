/*
 * Keeps the preferences as one dictionary in memory and writes all of it to the file when a key
 * changes. The file is read only in the constructor; later reads are answered from memory. The
 * typed getters convert the copy that objectForKey takes under the lock. Changes hold the same
 * lock until saveLocked returns, so saves reach the file in the order the changes were made.
 */
#include "kit/foundation/user_defaults.h"

#include <cstdio>

#include "kit/foundation/paths.h"
#include "kit/foundation/property_list.h"
#include "kit/foundation/shared.h"

namespace kit {

std::shared_ptr<UserDefaults> UserDefaults::standardUserDefaults() { return SharedInstance<UserDefaults>::get(); }

UserDefaults::UserDefaults() {
  const auto file = paths::preferencesFile();
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return;
  OptError error;
  Value loaded = readPropertyListFile(file, &error);
  // A file that parses but holds, say, an array is treated as corrupt, since lookups and changes
  // need an object.
  if (!error && !loaded.is_object()) {
    error = Error::make(kCocoaErrorDomain, kPropertyListReadCorruptError, "The preferences are not a dictionary.",
                        file.string());
  }
  if (error) {
    // Kept beside, so the next save does not destroy what may be recovered.
    auto aside = file;
    aside += ".unreadable";
    std::filesystem::rename(file, aside, ec);
    std::fprintf(stderr, "kit: preferences unreadable, starting empty (kept as %s): %s\n", aside.c_str(),
                 error->localizedDescription.c_str());
    lastError_ = std::move(error);
    return;
  }
  values_ = std::move(loaded);
}

Value UserDefaults::objectForKey(std::string_view key) const {
  std::lock_guard lock(mutex_);
  const Value* v = find(values_, key);
  return v ? *v : Value();
}

std::string UserDefaults::stringForKey(std::string_view key) const {
  Value v = objectForKey(key);
  // Containers give an empty text here, not the JSON that stringValue would write.
  return v.is_string() || v.is_number() || v.is_boolean() ? stringValue(v) : std::string();
}

int64_t UserDefaults::integerForKey(std::string_view key) const { return integerValue(objectForKey(key)); }
bool UserDefaults::boolForKey(std::string_view key) const { return boolValue(objectForKey(key)); }

OptError UserDefaults::setObject(const Value& value, std::string_view key) {
  if (value.is_null()) return removeObjectForKey(key);
  OptError invalid;
  // Tried before values_ changes: each save writes the whole dictionary, so one value without a
  // property-list form would make later saves fail too.
  if (!propertyListBytes(value, PlistFormat::Xml, &invalid)) {
    invalid->failureReason = "key \"" + std::string(key) + "\": " + invalid->failureReason;
    return invalid;
  }
  std::lock_guard lock(mutex_);
  values_[std::string(key)] = value;
  // When the save fails the new value stays in memory, and the next save includes it.
  return saveLocked();
}

OptError UserDefaults::removeObjectForKey(std::string_view key) {
  std::lock_guard lock(mutex_);
  if (!find(values_, key)) return std::nullopt;
  values_.erase(std::string(key));
  return saveLocked();
}

Value UserDefaults::dictionaryRepresentation() const {
  std::lock_guard lock(mutex_);
  return values_;
}

OptError UserDefaults::synchronize() {
  std::lock_guard lock(mutex_);
  return saveLocked();
}

OptError UserDefaults::lastError() const {
  std::lock_guard lock(mutex_);
  return lastError_;
}

// The caller must hold mutex_, which is not recursive. A successful save clears lastError_, even
// one left by loading.
OptError UserDefaults::saveLocked() {
  OptError error = writePropertyListFile(paths::preferencesFile(), values_);
  lastError_ = error;
  return error;
}

}  // namespace kit
