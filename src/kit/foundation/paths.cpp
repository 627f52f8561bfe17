#include "kit/foundation/paths.h"

#include <sys/stat.h>

#include <cstdlib>
#include <mutex>

namespace kit::paths {

namespace fs = std::filesystem;

namespace {
std::mutex gMutex;
fs::path gRoot;

fs::path defaultRoot() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return fs::path(xdg) / "kestova";
  if (const char* home = std::getenv("HOME"); home && *home)
    return fs::path(home) / ".local" / "share" / "kestova";
  return fs::temp_directory_path() / "kestova";
}
}  // namespace

fs::path dataRoot() {
  std::lock_guard lock(gMutex);
  if (gRoot.empty()) gRoot = defaultRoot();
  return gRoot;
}

void setDataRoot(fs::path root) {
  std::lock_guard lock(gMutex);
  gRoot = std::move(root);
}

bool ensureFolder(const fs::path& folder) {
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return true;
  if (folder.has_parent_path() && folder.parent_path() != folder) ensureFolder(folder.parent_path());
  if (::mkdir(folder.c_str(), 0700) != 0 && !fs::is_directory(folder, ec)) return false;
  return true;
}

bool restrictFile(const fs::path& file) { return ::chmod(file.c_str(), 0600) == 0; }

fs::path documentsFolder() {
  fs::path docs = dataRoot() / "Documents";
  ensureFolder(docs);
  return docs;
}

fs::path preferencesFile() { return dataRoot() / "Preferences.plist"; }

}  // namespace kit::paths
