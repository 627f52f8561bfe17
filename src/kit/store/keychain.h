#pragma once
// Generic passwords by service name and account. Secrets are never logged or
// written anywhere but the backend's store.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "kit/foundation/error.h"

namespace kit {

inline constexpr const char* kKeychainErrorDomain = "KitKeychainErrorDomain";

class Keychain {
 public:
  virtual ~Keychain() = default;
  virtual OptError setPassword(const std::string& service, const std::string& account,
                               const std::string& secret) = 0;
  // Nothing when there is no such item (or the store cannot be read).
  virtual std::optional<std::string> password(const std::string& service, const std::string& account) = 0;
  // Deleting an item that does not exist is not an error.
  virtual OptError deletePassword(const std::string& service, const std::string& account) = 0;

  // The application's keychain: the file backend under the data root.
  static std::shared_ptr<Keychain> shared();
};

// A file readable by its owner only (0600), replaced atomically on change.
class FileKeychain final : public Keychain {
 public:
  explicit FileKeychain(std::filesystem::path file);
  OptError setPassword(const std::string& service, const std::string& account,
                       const std::string& secret) override;
  std::optional<std::string> password(const std::string& service, const std::string& account) override;
  OptError deletePassword(const std::string& service, const std::string& account) override;
  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
  std::mutex mutex_;
};

}  // namespace kit
