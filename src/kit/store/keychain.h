#pragma once
// Generic passwords by service name and account. Secrets are never logged or
// written anywhere but the backend's store.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/error.h"

namespace kit {

inline constexpr const char* kKeychainErrorDomain = "KitKeychainErrorDomain";

class Keychain {
 public:
  virtual ~Keychain() = default;
  virtual OptError setPassword(const std::string& service, const std::string& account, const std::string& secret) = 0;
  // Nothing when there is no such item (or the store cannot be read).
  virtual std::optional<std::string> password(const std::string& service, const std::string& account) = 0;
  // Deleting an item that does not exist is not an error.
  virtual OptError deletePassword(const std::string& service, const std::string& account) = 0;

  // The application's keychain: unless the program sets another, the file
  // backend under the data root (fileStore()).
  static std::shared_ptr<Keychain> shared();
  static void setShared(std::shared_ptr<Keychain> keychain);  // nullptr: back to the file
  // <data root>/Keychain.json
  static std::filesystem::path fileStore();
};

// A file readable by its owner only (0600), replaced atomically on change.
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
