/*
 * Finds the resources folder, reads its Info.plist in the constructor, and answers lookups of
 * files and Info values from there. The string getters all go through objectForInfoDictionaryKey,
 * and useApplicationLocale passes one value of the main bundle on to Calendar's system locale.
 */
#include "kit/foundation/bundle.h"

#include <cstdlib>

#include "kit/foundation/app_locale.h"
#include "kit/foundation/calendar.h"
#include "kit/foundation/property_list.h"
#include "kit/foundation/shared.h"

#ifndef KS_DEFAULT_RESOURCES_DIR
#define KS_DEFAULT_RESOURCES_DIR "resources"
#endif

namespace kit {

namespace fs = std::filesystem;

namespace {
fs::path defaultResourcesFolder() {
  // A variable set to nothing counts as unset, so the built-in folder is used.
  if (const char* env = std::getenv("KS_RESOURCES_DIR"); env && *env) return env;
  return KS_DEFAULT_RESOURCES_DIR;
}
}  // namespace

std::shared_ptr<Bundle> Bundle::mainBundle() { return SharedInstance<Bundle>::get(); }

Bundle::Bundle() : Bundle(defaultResourcesFolder()) {}

Bundle::Bundle(fs::path resourcesFolder) : folder_(std::move(resourcesFolder)) {
  Value info = readPropertyListFile(folder_ / "Info.plist", &infoError_);
  if (info.is_object()) {
    info_ = std::move(info);
  } else if (!infoError_) {
    // Reached when reading gave no error but the root is not a dictionary; info_ then stays the
    // empty dictionary.
    infoError_ = Error::make(kCocoaErrorDomain, kPropertyListReadCorruptError, "Info.plist is not a dictionary.",
                             (folder_ / "Info.plist").string());
  }
}

fs::path Bundle::pathForResource(std::string_view name, std::string_view ext) const {
  std::string file(name);
  if (!ext.empty()) {
    std::string dotted = ext.front() == '.' ? std::string(ext) : "." + std::string(ext);
    // The dot is part of the comparison: "a.png" with "png" stays as it is, while "apng" becomes
    // "apng.png".
    if (file.size() < dotted.size() || file.compare(file.size() - dotted.size(), dotted.size(), dotted) != 0)
      file += dotted;
  }
  fs::path relative(file);
  // Checked before joining, because an absolute right-hand path would replace folder_ in the /
  // below.
  if (file.empty() || relative.is_absolute()) return {};
  for (const auto& part : relative)
    if (part == "..") return {};
  fs::path full = folder_ / relative;
  std::error_code ec;
  return fs::is_regular_file(full, ec) ? full : fs::path();
}

Value Bundle::objectForInfoDictionaryKey(std::string_view key) const {
  const Value* v = find(info_, key);
  return v ? *v : Value();
}

std::string Bundle::shortVersion() const {
  return stringValue(objectForInfoDictionaryKey(kCFBundleShortVersionStringKey));
}
std::string Bundle::buildVersion() const { return stringValue(objectForInfoDictionaryKey(kCFBundleVersionKey)); }
std::string Bundle::bundleIdentifier() const { return stringValue(objectForInfoDictionaryKey(kCFBundleIdentifierKey)); }
void useApplicationLocale() {
  const std::string region = stringValue(Bundle::mainBundle()->objectForInfoDictionaryKey("CFBundleDevelopmentRegion"));
  // Setting an unchanged locale would still raise the generation and make every thread's cached
  // calendar rebuild.
  if (!region.empty() && region != Calendar::systemLocaleIdentifier()) Calendar::setSystemLocale(region);
}

}  // namespace kit
