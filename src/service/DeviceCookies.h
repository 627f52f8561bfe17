#pragma once
// Device cookies: when a member signs in, the client is given a cookie naming
// that device (a random id) and the member's account, signed with a key only
// the service holds (HMAC-SHA256). A later check of that account carrying it
// comes from a device its owner signed in on before, so wrong passwords from
// elsewhere do not hold it back (Throttle). Each account has a cookie name of
// its own, so members signing in one after another on a shared device each
// keep theirs. The signature also covers the account's password hash: a new
// password (changed, or reset by SMS) ends every cookie issued before it. The
// key is kept in the service's data folder, made on the first start (0600),
// and never logged.
#include <array>
#include <filesystem>
#include <string>
#include <string_view>

namespace service {

class DeviceCookies {
 public:
  static constexpr std::string_view kName = "KSDevice";
  // Seconds a device cookie is kept by the client.
  static constexpr long kLifetime = 365L * 24 * 3600;

  // Reads the key kept in `file`, or makes it there when there is none.
  // False, with `error` saying why and what to do, when neither can be done
  // (a key file that is not one is left as it is). A key others may read is
  // used, and `warning` says so. `made`: the key was made now.
  bool open(const std::filesystem::path& file, std::string* error, std::string* warning = nullptr,
            bool* made = nullptr);
  // The cookie name of `account`'s devices.
  static std::string nameFor(const std::string& account);
  // The Set-Cookie value for a device of `account` whose password hash is
  // `passwordHash`: the device `device` when given, else a new one.
  std::string issue(const std::string& account, const std::string& passwordHash, const std::string& device = {}) const;
  // The id of the device that a request's Cookie header names for
  // `account` under its password hash; empty when it names none with a
  // valid signature.
  std::string deviceOf(std::string_view cookieHeader, const std::string& account,
                       const std::string& passwordHash) const;

 private:
  std::string signature(std::string_view signedText, const std::string& passwordHash) const;
  std::array<unsigned char, 32> key_{};
  bool ready_ = false;
};

}  // namespace service
