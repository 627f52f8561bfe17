#pragma once
// The application's data root: documents folder, preferences and keychain
// file. Folders are created 0700, files 0600.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kit::paths {

// $XDG_DATA_HOME/kestova (or ~/.local/share/kestova) unless set.
std::filesystem::path dataRoot();
void setDataRoot(std::filesystem::path root);  // tests: a temporary folder

std::filesystem::path documentsFolder();  // dataRoot()/Documents, created on demand
std::filesystem::path preferencesFile();  // dataRoot()/Preferences.plist

// Creates the folder and its parents with mode 0700; false on failure.
bool ensureFolder(const std::filesystem::path& folder);
// Restricts a file to its owner (0600); false on failure.
bool restrictFile(const std::filesystem::path& file);
// Writes the bytes to "<file>.tmp" (0600, synced) and renames it over the
// file, creating its folder, then syncs the folder; false (errno saying
// why, and the file as it was) on failure.
bool writeFileAtomically(const std::filesystem::path& file, std::string_view bytes);

// Local data files read whole (property lists, nib and storyboard data) are
// refused above this size.
inline constexpr size_t kMaximumDataFileBytes = 16 * 1024 * 1024;
enum class ReadFailure { Missing, Unreadable, TooLarge };
// The bytes of a regular file of at most `maxBytes`; nothing, with `failure`
// saying why, for a missing, unreadable, special or larger file.
std::optional<std::string> readWholeFile(const std::filesystem::path& file, size_t maxBytes,
                                         ReadFailure* failure = nullptr);
// The first `maxBytes` of a regular file (all of a shorter one); nothing
// for a missing, unreadable or special file.
std::optional<std::string> readFileStart(const std::filesystem::path& file, size_t maxBytes);
// A large file's bytes in memory of their own (an anonymous mapping), given
// back to the system whole when they go: large reads on worker threads
// leave nothing behind in malloc's per-thread arenas.
class LargeFileBytes {
 public:
  LargeFileBytes(void* data, size_t mapped) : data_(data), mapped_(mapped) {}
  LargeFileBytes(const LargeFileBytes&) = delete;
  LargeFileBytes& operator=(const LargeFileBytes&) = delete;
  ~LargeFileBytes();
  std::string_view bytes() const { return {static_cast<const char*>(data_), size_}; }

 private:
  friend std::unique_ptr<LargeFileBytes> readLargeFile(const std::filesystem::path& file, size_t maxBytes);
  void* data_;
  size_t mapped_;
  size_t size_ = 0;
};
// The bytes of a regular file of at most `maxBytes`, as readWholeFile reads
// them; nothing for a missing, unreadable, special or larger file.
std::unique_ptr<LargeFileBytes> readLargeFile(const std::filesystem::path& file, size_t maxBytes);
// "no such file", "cannot be read", "larger than 16777216 bytes".
std::string describe(ReadFailure failure, size_t maxBytes);

}  // namespace kit::paths
