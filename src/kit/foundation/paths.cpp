/*
 * Locates the application's data folder and reads and writes files there and elsewhere. Writes go
 * to a temporary neighbour that is synced and then renamed over the target, so a reader finds
 * either the old contents or the new. The readers open a file first and check its type and size on
 * the open descriptor, then count the bytes that really arrive, since the size may change
 * meanwhile. Only the data root is shared state, guarded by a mutex.
 */
#include "kit/foundation/paths.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace kit::paths {

namespace fs = std::filesystem;

namespace {
std::mutex gMutex;
fs::path gRoot;

fs::path defaultRoot() {
  // A variable that is set but empty counts as unset.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return fs::path(xdg) / "kestova";
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".local" / "share" / "kestova";
  return fs::temp_directory_path() / "kestova";
}
}  // namespace

fs::path dataRoot() {
  std::lock_guard lock(gMutex);
  // An empty root means none is chosen yet, so setDataRoot with an empty path brings back the
  // default on the next call.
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
  // Creates missing parents first; the comparison ends the recursion at "/", which is its own
  // parent. The result can be ignored, since a missing parent makes the mkdir below fail.
  if (folder.has_parent_path() && folder.parent_path() != folder) ensureFolder(folder.parent_path());
  // mkdir also fails when someone else created the folder after the first check, so a folder that
  // exists by now counts as success.
  if (::mkdir(folder.c_str(), 0700) != 0 && !fs::is_directory(folder, ec)) return false;
  return true;
}

bool restrictFile(const fs::path& file) { return ::chmod(file.c_str(), 0600) == 0; }

bool writeFileAtomically(const fs::path& file, std::string_view bytes) {
  if (file.has_parent_path()) ensureFolder(file.parent_path());
  fs::path tmp = file;
  tmp += ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  bool ok = fd >= 0;
  size_t written = 0;
  // write may take only part of the bytes, so the loop goes on from where it stopped.
  while (ok && written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n <= 0) ok = false;
    else written += size_t(n);
  }
  if (fd >= 0) {
    // Syncing before the rename keeps a crash from leaving the final name on contents that never
    // reached the disk.
    if (ok && ::fsync(fd) != 0) ok = false;
    ::close(fd);
  }
  // The mode given to open applies only to a newly created file; a leftover temporary file keeps
  // its old mode until restricted here.
  if (ok) ok = restrictFile(tmp) && std::rename(tmp.c_str(), file.c_str()) == 0;
  if (!ok) {
    // Saved for the caller, because removing the temporary file may overwrite errno.
    const int why = errno;
    std::error_code ec;
    fs::remove(tmp, ec);
    errno = why;
    return false;
  }
  // The rename lasts a crash only once the folder is synced.
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

std::optional<std::string> readWholeFile(const fs::path& file, size_t maxBytes, ReadFailure* failure) {
  auto fail = [&](ReadFailure why) -> std::optional<std::string> {
    if (failure) *failure = why;
    return std::nullopt;
  };
  // O_NONBLOCK keeps the open from waiting on a pipe without a writer; the regular-file check then
  // turns it away.
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(errno == ENOENT ? ReadFailure::Missing : ReadFailure::Unreadable);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(ReadFailure::Unreadable);
  }
  if (static_cast<uint64_t>(st.st_size) > maxBytes) {
    ::close(fd);
    return fail(ReadFailure::TooLarge);
  }
  // Room for one byte beyond the limit, so a file that grew is noticed.
  std::string bytes(std::min<uint64_t>(static_cast<uint64_t>(st.st_size) + 1, maxBytes + 1), '\0');
  size_t got = 0;
  for (;;) {
    if (got == bytes.size()) {
      if (got > maxBytes) break;
      // Doubles the buffer for a file that outgrew its recorded size, up to one byte past the
      // limit. With a limit of 100, a 10-byte file starts with 11 bytes, then gets 22, 44, 88 and
      // at most 101; filling all 101 proves it too large.
      bytes.resize(std::min(bytes.size() * 2, maxBytes + 1));
    }
    ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return fail(ReadFailure::Unreadable);
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (got > maxBytes) return fail(ReadFailure::TooLarge);
  bytes.resize(got);
  return bytes;
}

std::optional<std::string> readFileStart(const fs::path& file, size_t maxBytes) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  // A file longer than maxBytes is cut, not refused, and growth after the size was taken is
  // ignored.
  std::string bytes(std::min<uint64_t>(static_cast<uint64_t>(st.st_size), maxBytes), '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  bytes.resize(got);
  return bytes;
}

// Owns the mapping from construction on, so mapped_ must be the full mapped length, not the bytes
// read.
LargeFileBytes::~LargeFileBytes() { ::munmap(data_, mapped_); }

std::unique_ptr<LargeFileBytes> readLargeFile(const fs::path& file, size_t maxBytes) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > maxBytes) {
    ::close(fd);
    return nullptr;
  }
  // Room for one byte beyond the limit, so a file that grew is noticed;
  // only the pages read into are ever taken.
  const size_t mapped = maxBytes + 1;
  void* data = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (data == MAP_FAILED) {
    ::close(fd);
    return nullptr;
  }
  // From here on each return releases the mapping through this pointer; only the descriptor still
  // needs closing by hand.
  auto bytes = std::make_unique<LargeFileBytes>(data, mapped);
  size_t got = 0;
  while (got < mapped) {
    ssize_t n = ::read(fd, static_cast<char*>(data) + got, mapped - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return nullptr;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  // A completely filled mapping holds maxBytes + 1 bytes, which means the file is over the limit.
  if (got > maxBytes) return nullptr;
  bytes->size_ = got;
  return bytes;
}

std::string describe(ReadFailure failure, size_t maxBytes) {
  switch (failure) {
    case ReadFailure::Missing: return "no such file";
    case ReadFailure::TooLarge: return "larger than " + std::to_string(maxBytes) + " bytes";
    case ReadFailure::Unreadable: break;
  }
  return "cannot be read";
}

// The path is returned even when the folder could not be created, so a failure shows only when the
// caller uses it.
fs::path documentsFolder() {
  fs::path docs = dataRoot() / "Documents";
  ensureFolder(docs);
  return docs;
}

fs::path preferencesFile() { return dataRoot() / "Preferences.plist"; }

}  // namespace kit::paths
