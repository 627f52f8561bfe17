#pragma once
// Passwords in the desktop keyring through the Secret Service (libsecret),
// under an attribute schema of the application ({service, account}). Where no
// Secret Service answers (none runs, or it does not answer within 5 s), the
// 0600 file store takes its place and the service is asked again only after
// a while; once one answers, the file's items move into it. A keyring that
// is locked answers but is never unlocked from here (no prompt is raised):
// saving then fails and reading finds only what the file still holds. The
// calls wait: not on the main thread (see Keychain's asynchronous forms).
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "kit/store/keychain.h"

typedef struct _SecretService SecretService;
typedef struct _GError GError;

namespace kit {

class SecretServiceKeychain final : public Keychain {
 public:
  // `schemaName` names the application's schema ("<bundle id>.Password");
  // `busAddress` the session bus to reach the service on (empty: none, the
  // file keeps every password).
  SecretServiceKeychain(std::string schemaName, std::shared_ptr<FileKeychain> fallback, std::string busAddress);
  ~SecretServiceKeychain() override;
  SecretServiceKeychain(const SecretServiceKeychain&) = delete;
  SecretServiceKeychain& operator=(const SecretServiceKeychain&) = delete;

  OptError setPassword(const std::string& service, const std::string& account, const std::string& secret) override;
  std::optional<std::string> password(const std::string& service, const std::string& account) override;
  OptError deletePassword(const std::string& service, const std::string& account) override;

  // Whether the Secret Service answered the last time it was asked.
  bool reachesSecretService();

 private:
  enum class Keyring { absent, locked, open };
  Keyring keyringLocked();  // with mutex_ held
  SecretService* serviceLocked();
  // The service went away or did not answer in time: dropped, asked again after a while.
  void lostLocked(const GError* error);
  void moveFileItemsLocked();
  OptError storeLocked(const std::string& service, const std::string& account, const std::string& secret);

  const std::string schemaName_;
  const std::shared_ptr<FileKeychain> fallback_;
  const std::string busAddress_;
  std::recursive_mutex mutex_;
  SecretService* service_ = nullptr;
  double retryAfter_ = 0;  // monotonic seconds; no new attempt before
  bool reportedAbsent_ = false;
};

}  // namespace kit
