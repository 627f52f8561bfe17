#include "service/DeviceCookies.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "kit/foundation/paths.h"

namespace service {

namespace {

std::string hex(const unsigned char* bytes, size_t size) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

bool makeKeyFile(const std::filesystem::path& file, const std::array<unsigned char, 32>& key, std::string& why) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  const bool written = ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
  if (!written) why = std::strerror(errno);
  ::close(fd);
  if (!written) ::unlink(file.c_str());
  return written;
}

}  // namespace

bool DeviceCookies::open(const std::filesystem::path& file, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = "device cookie key " + file.string() + ": " + why;
    return false;
  };
  kit::paths::ReadFailure failure{};
  if (auto bytes = kit::paths::readWholeFile(file, key_.size() + 1, &failure)) {
    if (bytes->size() != key_.size())
      return fail("not a key of " + std::to_string(key_.size()) + " bytes (remove it to make a new one)");
    std::memcpy(key_.data(), bytes->data(), key_.size());
    ready_ = true;
    return true;
  }
  if (failure != kit::paths::ReadFailure::Missing) return fail(kit::paths::describe(failure, key_.size()));
  if (RAND_bytes(key_.data(), static_cast<int>(key_.size())) != 1) return fail("no random bytes");
  std::string why;
  if (!makeKeyFile(file, key_, why)) return fail("cannot be made: " + why);
  ready_ = true;
  return true;
}

std::string DeviceCookies::signature(std::string_view signedText) const {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!HMAC(EVP_sha256(), key_.data(), static_cast<int>(key_.size()),
            reinterpret_cast<const unsigned char*>(signedText.data()), signedText.size(), mac, &size))
    return {};
  return hex(mac, size);
}

std::string DeviceCookies::issue(const std::string& account) const {
  unsigned char id[16];
  if (!ready_ || RAND_bytes(id, sizeof id) != 1) return {};
  const std::string signedText = account + "." + hex(id, sizeof id);
  return std::string(kName) + "=" + signedText + "." + signature(signedText) +
         "; Max-Age=" + std::to_string(kLifetime) + "; Path=/; HttpOnly; SameSite=Strict";
}

std::string DeviceCookies::deviceOf(std::string_view header, const std::string& account) const {
  if (!ready_) return {};
  // "name=value; name=value": every cookie of that name is looked at.
  for (size_t at = 0; at < header.size();) {
    size_t end = header.find(';', at);
    if (end == std::string_view::npos) end = header.size();
    std::string_view pair = header.substr(at, end - at);
    at = end + 1;
    while (!pair.empty() && (pair.front() == ' ' || pair.front() == '\t')) pair.remove_prefix(1);
    if (pair.size() <= kName.size() || pair.substr(0, kName.size()) != kName || pair[kName.size()] != '=') continue;
    const std::string_view value = pair.substr(kName.size() + 1);
    // account "." id "." signature
    const size_t mark = value.rfind('.');
    if (mark == std::string_view::npos || value.size() - mark - 1 != 64) continue;
    const std::string_view signedText = value.substr(0, mark), given = value.substr(mark + 1);
    if (signedText.size() != account.size() + 33 || signedText.substr(0, account.size()) != account ||
        signedText[account.size()] != '.')
      continue;
    const std::string expected = signature(signedText);
    if (expected.size() == given.size() && CRYPTO_memcmp(expected.data(), given.data(), given.size()) == 0)
      return std::string(signedText.substr(account.size() + 1));
  }
  return {};
}

}  // namespace service
