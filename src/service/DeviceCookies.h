#pragma once
// Device cookies: when a member signs in, the client is given a cookie naming
// that device (a random id) and the member's account, signed with a key only
// the service holds (HMAC-SHA256). A later check of that account carrying it
// comes from a device its owner signed in on before, so wrong passwords from
// elsewhere do not hold it back (Throttle). The key is kept in the service's
// data folder, made on the first start (0600), and never logged.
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
  // False, with `error` saying why, when neither can be done (a key file
  // that is not one is left as it is).
  bool open(const std::filesystem::path& file, std::string* error);
  // The Set-Cookie value for a new device of `account`.
  std::string issue(const std::string& account) const;
  // The id of the device that a request's Cookie header names for
  // `account`; empty when it names none with a valid signature.
  std::string deviceOf(std::string_view cookieHeader, const std::string& account) const;

 private:
  std::string signature(std::string_view signedText) const;
  std::array<unsigned char, 32> key_{};
  bool ready_ = false;
};

}  // namespace service
