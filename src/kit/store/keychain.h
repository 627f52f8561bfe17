#pragma once
// Generic passwords by service name and account. Secrets are never logged or
// written anywhere but the backend's store. The backends may wait (a keyring
// over D-Bus, the disk): the main thread uses the asynchronous forms, which
// run on the keychain's own queue in the order asked and answer on the main
// queue; the plain forms are for that queue and other threads.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/error.h"

namespace kit {

inline constexpr const char* kKeychainErrorDomain = "KitKeychainErrorDomain";

class Strand;

class Keychain : public std::enable_shared_from_this<Keychain> {
 public:
  using PasswordHandler = std::function<void(const std::optional<std::string>& password)>;
  using ErrorHandler = std::function<void(const OptError& error)>;

  Keychain();
  virtual ~Keychain() = default;
  virtual OptError setPassword(const std::string& service, const std::string& account, const std::string& secret) = 0;
  // Nothing when there is no such item (or the store cannot be read).
  virtual std::optional<std::string> password(const std::string& service, const std::string& account) = 0;
  // Deleting an item that does not exist is not an error.
  virtual OptError deletePassword(const std::string& service, const std::string& account) = 0;

  // Off the calling thread; `done` (none: nobody waits) runs on the main queue.
  void readPassword(const std::string& service, const std::string& account, PasswordHandler done);
  void storePassword(const std::string& service, const std::string& account, const std::string& secret,
                     ErrorHandler done = {});
  void removePassword(const std::string& service, const std::string& account, ErrorHandler done = {});
  // Runs `work` with the keychain on its queue, after what was asked before.
  void perform(std::function<void(Keychain&)> work);
  // Asks of every keychain not yet answered on the main queue (tests settle on it).
  static size_t unanswered() { return unanswered_.load(); }

  // The application's keychain: unless the program sets another, the file
  // backend under the data root (fileStore()).
  static std::shared_ptr<Keychain> shared();
  static void setShared(std::shared_ptr<Keychain> keychain);  // nullptr: back to the file
  // <data root>/Keychain.json
  static std::filesystem::path fileStore();

 private:
  void change(std::function<OptError(Keychain&)> change, ErrorHandler done);
  std::shared_ptr<Strand> queue_;
  static inline std::atomic<size_t> unanswered_{0};
};

// A file readable by its owner only (0600), replaced atomically on change;
// removed when its last item goes.
class FileKeychain final : public Keychain {
 public:
  explicit FileKeychain(std::filesystem::path file);
  OptError setPassword(const std::string& service, const std::string& account, const std::string& secret) override;
  std::optional<std::string> password(const std::string& service, const std::string& account) override;
  OptError deletePassword(const std::string& service, const std::string& account) override;
  const std::filesystem::path& file() const { return file_; }

  struct Item {
    std::string service, account, secret;
  };
  // Every item, for moving them elsewhere; nothing when the file cannot be read.
  std::vector<Item> items();

 private:
  std::filesystem::path file_;
  std::mutex mutex_;
};

}  // namespace kit
