/*
 * Keeps passwords in a JSON file and runs the blocking work on a queue. The asynchronous calls all
 * go through perform, which runs the plain virtual methods on the keychain's strand and sends each
 * answer to the main queue. The file backend holds nothing in memory: each call locks its mutex,
 * reads the whole file, and a change writes the whole file back. One process-wide holder, under
 * its own mutex, keeps the keychain that shared() gives out.
 */
#include "kit/store/keychain.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "kit/foundation/paths.h"
#include "kit/foundation/shared.h"
#include "kit/foundation/value.h"
#include "kit/runtime/dispatch.h"
#include "kit/runtime/run_loop.h"
#include "kit/runtime/thread_check.h"

namespace kit {

namespace {

// Items: {"<service>": {"<account>": "<secret>"}}.
Value readItems(const std::filesystem::path& file, OptError& error) {
  // A missing file is an empty store and sets no error, so the first save can start from it. Text
  // that does not parse to an object sets `error`, which is how the changing methods know not to
  // write over it.
  std::ifstream in(file, std::ios::binary);
  if (!in) return Value::object();
  std::stringstream text;
  text << in.rdbuf();
  Value items = readJson(text.str());
  if (items.is_discarded() || !items.is_object()) {
    error = Error::make(kKeychainErrorDomain, -25300, "钥匙串文件无法读取", file.string());
    return Value::object();
  }
  return items;
}

// Writes a sibling temp file and renames it over the real one, so a reader sees either the old
// items or the new ones, never a half-written file. The temp file lies in the same folder because
// rename is atomic only within one filesystem.
OptError writeItems(const std::filesystem::path& file, const Value& items) {
  if (!paths::ensureFolder(file.parent_path()))
    return Error::make(kKeychainErrorDomain, -25300, "钥匙串无法写入", "cannot create the folder");
  const std::filesystem::path temp = file.string() + ".tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return Error::make(kKeychainErrorDomain, -25300, "钥匙串无法写入", "cannot create the file");
  const std::string text = items.dump();
  size_t done = 0;
  // write may take fewer bytes than asked: of 5000, a first call taking 4096 leaves the next to
  // start at offset 4096 with 904 to go.
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // The data reaches the disk before the rename; otherwise a power cut could leave the real name
  // on a file whose contents were never stored.
  const bool ok = done == text.size() && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok || ::rename(temp.c_str(), file.c_str()) != 0) {
    ::unlink(temp.c_str());
    return Error::make(kKeychainErrorDomain, -25300, "钥匙串无法写入", "cannot write the file");
  }
  return std::nullopt;
}

struct SharedKeychain {
  std::mutex mutex;
  std::shared_ptr<Keychain> keychain;
};

}  // namespace

Keychain::Keychain() : queue_(Strand::make()) {}

// The queued work holds a shared pointer to the keychain, so it must be owned by a shared_ptr, and
// it outlives whoever asked. The count drops only after the work has returned.
void Keychain::perform(std::function<void(Keychain&)> work) {
  ++unanswered_;
  queue_->execute([self = shared_from_this(), work = std::move(work)] {
    KS_ASSERT_ON(*self->queue_);
    work(*self);
    --unanswered_;
  });
}

void Keychain::readPassword(const std::string& service, const std::string& account, PasswordHandler done) {
  // Counted here as well as in perform: one read raises the count by 2. Perform's share goes when
  // the strand's work ends and this one after `done` has run, so the count cannot reach zero
  // between the two queues.
  ++unanswered_;
  perform([service, account, done = std::move(done)](Keychain& keychain) mutable {
    auto password = keychain.password(service, account);
    dispatchMain([password = std::move(password), done = std::move(done)] {
      KS_ASSERT_MAIN_QUEUE();
      if (done) done(password);
      --unanswered_;
    });
  });
}

// The shared path of storing and removing: `change` runs on the strand, its error travels to the
// main queue, and the count is held until `done` has returned, as in readPassword.
void Keychain::change(std::function<OptError(Keychain&)> change, ErrorHandler done) {
  ++unanswered_;
  perform([change = std::move(change), done = std::move(done)](Keychain& keychain) mutable {
    OptError error = change(keychain);
    dispatchMain([error = std::move(error), done = std::move(done)] {
      KS_ASSERT_MAIN_QUEUE();
      if (done) done(error);
      --unanswered_;
    });
  });
}

void Keychain::storePassword(const std::string& service, const std::string& account, const std::string& secret,
                             ErrorHandler done) {
  // The strings are captured by copy, since the caller's references may be gone when the strand
  // gets to them.
  change([=](Keychain& keychain) { return keychain.setPassword(service, account, secret); }, std::move(done));
}

void Keychain::removePassword(const std::string& service, const std::string& account, ErrorHandler done) {
  change([=](Keychain& keychain) { return keychain.deletePassword(service, account); }, std::move(done));
}

std::filesystem::path Keychain::fileStore() { return paths::dataRoot() / "Keychain.json"; }

std::shared_ptr<Keychain> Keychain::shared() {
  auto holder = SharedInstance<SharedKeychain>::get();
  std::lock_guard lock(holder->mutex);
  // Made on first use and again after setShared(nullptr). The lock keeps two threads from each
  // making a keychain, whose separate mutexes would not guard the one file.
  if (!holder->keychain) holder->keychain = std::make_shared<FileKeychain>(fileStore());
  return holder->keychain;
}

void Keychain::setShared(std::shared_ptr<Keychain> keychain) {
  auto holder = SharedInstance<SharedKeychain>::get();
  std::lock_guard lock(holder->mutex);
  holder->keychain = std::move(keychain);
}

// Returns copies and lets the lock go, so a caller can walk the list and call deletePassword on
// each item without deadlock. Entries of an unexpected shape are skipped.
std::vector<FileKeychain::Item> FileKeychain::items() {
  std::lock_guard lock(mutex_);
  OptError error;
  Value all = readItems(file_, error);
  std::vector<Item> out;
  for (auto& [service, accounts] : all.items()) {
    if (!accounts.is_object()) continue;
    for (auto& [account, secret] : accounts.items())
      if (secret.is_string()) out.push_back({service, account, secret.get<std::string>()});
  }
  return out;
}

FileKeychain::FileKeychain(std::filesystem::path file) : file_(std::move(file)) {}

OptError FileKeychain::setPassword(const std::string& service, const std::string& account, const std::string& secret) {
  std::lock_guard lock(mutex_);
  OptError error;
  Value items = readItems(file_, error);
  // An unreadable store is not overwritten: that would lose every other item.
  if (error) return error;
  // Indexing a missing service creates a null, which is not an object and so becomes an empty one;
  // indexing by account then works.
  if (!items[service].is_object()) items[service] = Value::object();
  items[service][account] = secret;
  return writeItems(file_, items);
}

std::optional<std::string> FileKeychain::password(const std::string& service, const std::string& account) {
  std::lock_guard lock(mutex_);
  OptError error;
  Value items = readItems(file_, error);
  const Value* accounts = find(items, service);
  const Value* secret = accounts ? find(*accounts, account) : nullptr;
  // An unreadable store gave an empty object above, so it answers nothing here, just as a missing
  // item does.
  if (!secret || !secret->is_string()) return std::nullopt;
  return secret->get<std::string>();
}

OptError FileKeychain::deletePassword(const std::string& service, const std::string& account) {
  std::lock_guard lock(mutex_);
  OptError error;
  Value items = readItems(file_, error);
  if (error) return error;
  auto s = items.find(service);
  // Returns before any write, so deleting what is not there leaves the file untouched.
  if (s == items.end() || !s->is_object() || !s->contains(account)) return std::nullopt;
  s->erase(account);
  // Empty levels are dropped in turn: {"a": {"x": "1"}} without x becomes {"a": {}}, then {}, and
  // then the file itself is removed.
  if (s->empty()) items.erase(s);
  if (items.empty()) {
    // Nothing left (all moved into the desktop keyring, say): no empty file stays behind.
    std::error_code ec;
    // remove also answers false when the file was already gone, but then sets no error code; only
    // a real failure is reported.
    if (!std::filesystem::remove(file_, ec) && ec)
      return Error::make(kKeychainErrorDomain, -25300, "钥匙串无法写入", "cannot remove the empty file");
    return std::nullopt;
  }
  return writeItems(file_, items);
}

}  // namespace kit
