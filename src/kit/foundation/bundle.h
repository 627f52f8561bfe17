#pragma once
// The application bundle: the resources folder and the Info values read from
// its Info.plist. The folder is $KS_RESOURCES_DIR, else the build's
// resources/ folder.
#include <filesystem>
#include <string>
#include <string_view>

#include "kit/foundation/error.h"
#include "kit/foundation/value.h"

namespace kit {

inline constexpr const char* kCFBundleShortVersionStringKey = "CFBundleShortVersionString";
inline constexpr const char* kCFBundleVersionKey = "CFBundleVersion";
inline constexpr const char* kCFBundleIdentifierKey = "CFBundleIdentifier";

class Bundle {
 public:
  static std::shared_ptr<Bundle> mainBundle();

  Bundle();
  explicit Bundle(std::filesystem::path resourcesFolder);

  const std::filesystem::path& resourcePath() const { return folder_; }
  // The file "name.ext" (ext may be empty, or already part of name) under the
  // resources folder, or an empty path when there is none. Names that leave
  // the folder ("..", absolute paths) find nothing.
  std::filesystem::path pathForResource(std::string_view name, std::string_view ext = {}) const;

  // Info.plist as a dictionary (empty, with infoError(), when unreadable).
  const Value& infoDictionary() const { return info_; }
  const OptError& infoError() const { return infoError_; }
  Value objectForInfoDictionaryKey(std::string_view key) const;
  std::string shortVersion() const;      // CFBundleShortVersionString
  std::string buildVersion() const;      // CFBundleVersion
  std::string bundleIdentifier() const;  // CFBundleIdentifier

 private:
  std::filesystem::path folder_;
  Value info_ = Value::object();
  OptError infoError_;
};

}  // namespace kit
