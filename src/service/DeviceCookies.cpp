/*
 * Makes and checks cookies that bind a device id to an account and its password hash with an
 * HMAC-SHA256 under a key kept in a file. Loading or making that key sets ready_, which issuing
 * and checking both test before they use the key. A check recomputes the signature from the
 * cookie's own text and the caller's password hash, so no list of devices is kept here. Replacing
 * the key file therefore ends the cookies signed under the old key.
 */
#include "service/DeviceCookies.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "kit/foundation/paths.h"

namespace service {

namespace {

// Two lowercase digits for each byte, high half first: 0xA5 gives "a5". The lengths deviceOf
// checks rest on this doubling.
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

}  // namespace

bool DeviceCookies::open(const std::filesystem::path& file, std::string* error, std::string* warning, bool* made) {
  if (made) *made = false;
  auto fail = [&](const std::string& why, const std::string& wayOut) {
    if (error) *error = "device cookie key " + file.string() + ": " + why + "; " + wayOut;
    return false;
  };
  static const std::string kRemove =
      "remove it to make a new one (devices signed in before are then unknown until they sign in again)";
  // What stands where the key should be, told apart before it is read.
  struct stat found {};
  // stat follows links, so a link to a regular file passes. A failed stat is no refusal yet: the
  // read below tells a missing file from an unreadable one.
  if (::stat(file.c_str(), &found) == 0 && !S_ISREG(found.st_mode))
    return fail(S_ISDIR(found.st_mode) ? "a folder stands where the key file should be"
                                       : "not a regular file (a device, pipe or socket stands in its place)",
                S_ISDIR(found.st_mode) ? "move the folder away, and a new key is made (devices signed in before "
                                         "are then unknown until they sign in again)"
                                       : kRemove);
  kit::paths::ReadFailure failure{};
  auto bytes = kit::paths::readWholeFile(file, key_.size() + 1, &failure);
  // Saved at once, before a later library call can overwrite errno.
  const int readError = errno;
  if (bytes) {
    // A key of another length is refused, not padded or cut, and key_ is not touched until the
    // size is right.
    if (bytes->size() != key_.size())
      return fail("not a key of " + std::to_string(key_.size()) + " bytes (" + std::to_string(bytes->size()) + ")",
                  kRemove);
    std::memcpy(key_.data(), bytes->data(), key_.size());
    struct stat st {};
    // Tests the group and other bits: 0640 leaves 040 and is warned about, 0600 leaves 0. The key
    // is used either way.
    if (warning && ::stat(file.c_str(), &st) == 0 && (st.st_mode & 077) != 0) {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
      *warning = "device cookie key " + file.string() + " may be read by others (mode " + mode + "): chmod 600 " +
                 file.string();
    }
    ready_ = true;
    return true;
  }
  if (failure == kit::paths::ReadFailure::TooLarge)
    return fail("larger than a key of " + std::to_string(key_.size()) + " bytes", kRemove);
  // Only a missing file leads on to a new key. Making one after any other failure would replace a
  // key that issued cookies still depend on.
  if (failure != kit::paths::ReadFailure::Missing) {
    if (readError == EACCES || readError == EPERM)
      return fail("the service's user may not read it", "give the service's user the right to read it, or " + kRemove);
    return fail(std::string("cannot be read: ") + std::strerror(readError),
                "look at the disk and the folder it is on, or " + kRemove);
  }
  if (RAND_bytes(key_.data(), static_cast<int>(key_.size())) != 1) return fail("no random bytes", "try again");
  // Written aside and renamed: a start cut short leaves no part of a key.
  if (!kit::paths::writeFileAtomically(file, std::string_view(reinterpret_cast<const char*>(key_.data()), key_.size())))
    return fail(std::string("cannot be made: ") + std::strerror(errno),
                "let the service's user write to " + file.parent_path().string());
  // Set only once the key is on disk: cookies signed under an unsaved key would be unknown after a
  // restart.
  ready_ = true;
  if (made) *made = true;
  return true;
}

std::string DeviceCookies::nameFor(const std::string& account) { return std::string(kName) + "-" + account; }

std::string DeviceCookies::signature(std::string_view signedText, const std::string& passwordHash) const {
  // The password hash is signed, never sent: a new password ends the cookie.
  std::string text(signedText);
  // The newline marks where the signed text ends and the hash begins.
  text += '\n';
  text += passwordHash;
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // A failed HMAC gives empty text, which deviceOf cannot match because it compares against 64
  // characters.
  if (!HMAC(EVP_sha256(), key_.data(), static_cast<int>(key_.size()),
            reinterpret_cast<const unsigned char*>(text.data()), text.size(), mac, &size))
    return {};
  return hex(mac, size);
}

std::string DeviceCookies::issue(const std::string& account, const std::string& passwordHash,
                                 const std::string& device) const {
  if (!ready_) return {};
  // A given id is kept, so a known device gets a fresh cookie under its old id; otherwise 16
  // random bytes make an id of 32 digits.
  std::string id = device;
  if (id.empty()) {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) return {};
    id = hex(bytes, sizeof bytes);
  }
  const std::string signedText = account + "." + id;
  return nameFor(account) + "=" + signedText + "." + signature(signedText, passwordHash) +
         "; Max-Age=" + std::to_string(kLifetime) + "; Path=/; HttpOnly; SameSite=Strict";
}

std::string DeviceCookies::deviceOf(std::string_view header, const std::string& account,
                                    const std::string& passwordHash) const {
  if (!ready_) return {};
  const std::string name = nameFor(account);
  // "name=value; name=value": every cookie of the account's name is looked at.
  for (size_t at = 0; at < header.size();) {
    size_t end = header.find(';', at);
    // The last pair has no semicolon: it runs to the end of the header, and the next position then
    // ends the loop.
    if (end == std::string_view::npos) end = header.size();
    std::string_view pair = header.substr(at, end - at);
    at = end + 1;
    while (!pair.empty() && (pair.front() == ' ' || pair.front() == '\t')) pair.remove_prefix(1);
    // The name must be followed directly by "=", so account "4" does not pick up the cookie of
    // account "42".
    if (pair.size() <= name.size() || pair.substr(0, name.size()) != name || pair[name.size()] != '=') continue;
    const std::string_view value = pair.substr(name.size() + 1);
    // account "." id "." signature
    const size_t mark = value.rfind('.');
    // An HMAC-SHA256 is 32 bytes, so 64 hex digits.
    if (mark == std::string_view::npos || value.size() - mark - 1 != 64) continue;
    const std::string_view signedText = value.substr(0, mark), given = value.substr(mark + 1);
    // 33 is the dot and the 32 digits of an id: for account "42" the signed text has 35
    // characters. Matching by position also lets an account contain dots.
    if (signedText.size() != account.size() + 33 || signedText.substr(0, account.size()) != account ||
        signedText[account.size()] != '.')
      continue;
    const std::string expected = signature(signedText, passwordHash);
    // CRYPTO_memcmp takes the same time wherever the texts differ, so timing does not tell how
    // much of a signature was right. After a mismatch the loop goes on to the next cookie.
    if (expected.size() == given.size() && CRYPTO_memcmp(expected.data(), given.data(), given.size()) == 0)
      return std::string(signedText.substr(account.size() + 1));
  }
  return {};
}

}  // namespace service
