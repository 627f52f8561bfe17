#include "service/Password.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "kit/foundation/bytes.h"

namespace service {

namespace {

constexpr std::string_view kScheme = "pbkdf2-sha256";
constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;

std::string base64(const std::vector<unsigned char>& bytes) { return kit::base64Text(bytes.data(), bytes.size()); }

bool unbase64(std::string_view text, size_t expected, std::vector<unsigned char>& out) {
  auto bytes = kit::bytesOfBase64(text);
  if (!bytes || bytes->size() != expected) return false;
  out.assign(bytes->begin(), bytes->end());
  return true;
}

// Turns for the hashing, first come first served.
class Hashers {
 public:
  void setCount(size_t count) {
    std::lock_guard lock(mutex_);
    count_ = count < 1 ? 1 : count;
    free_.notify_all();
  }
  void acquire() {
    std::unique_lock lock(mutex_);
    const uint64_t ticket = next_++;
    free_.wait(lock, [&] { return ticket == serving_ && busy_ < count_; });
    ++serving_;
    ++busy_;
    free_.notify_all();
  }
  void release() {
    std::lock_guard lock(mutex_);
    --busy_;
    free_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable free_;
  size_t count_ = 4, busy_ = 0;
  uint64_t next_ = 0, serving_ = 0;
};

Hashers& hashers() {
  static Hashers h;
  return h;
}

// True once a hash has been worked out in this process: OpenSSL and its
// algorithms are there, and the same call failing later with inputs that
// always hold (a 16-byte salt, a 32-byte key, at least one round) failed
// for want of memory, whatever step of it found none.
std::atomic<bool> hashedOnce{false};

bool pbkdf2(std::string_view password, const unsigned char* salt, size_t saltBytes, int rounds, unsigned char* key) {
  const bool ok =
      PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt, static_cast<int>(saltBytes), rounds,
                        EVP_sha256(), static_cast<int>(kHashBytes), key) == 1;
  if (ok) hashedOnce = true;
  return ok;
}

// Why `what` failed, from OpenSSL's errors on this thread (taken, so none
// stays behind for the thread's next call).
std::string failure(const std::string& what) {
  bool memory = hashedOnce;
  std::string detail;
  while (const unsigned long e = ERR_get_error()) {
    if (ERR_GET_REASON(e) == ERR_R_MALLOC_FAILURE) memory = true;
    if (detail.empty()) {
      char text[256];
      ERR_error_string_n(e, text, sizeof text);
      detail = text;
    }
  }
  return (memory ? "out of memory for " + what : what + " failed") + (detail.empty() ? "" : " (" + detail + ")");
}

std::vector<unsigned char> derive(std::string_view password, const std::vector<unsigned char>& salt, int rounds) {
  hashers().acquire();
  struct Turn {
    ~Turn() { hashers().release(); }
  } turn;
  std::vector<unsigned char> key(kHashBytes);
  if (!pbkdf2(password, salt.data(), salt.size(), rounds, key.data()))
    throw std::runtime_error(failure("a password hash"));
  return key;
}

}  // namespace

void setPasswordHashers(size_t count) { hashers().setCount(count); }

bool prepareToHash() {
  // Outside the turns: it is short, and the thread holds none yet.
  unsigned char salt[kSaltBytes], key[kHashBytes];
  const bool ok = RAND_bytes(salt, static_cast<int>(sizeof salt)) == 1 && pbkdf2("", salt, sizeof salt, 1, key);
  ERR_clear_error();
  return ok;
}

std::string hashPassword(std::string_view password, int rounds) {
  if (rounds < 1) rounds = 1;
  std::vector<unsigned char> salt(kSaltBytes);
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) throw std::runtime_error("no random bytes");
  return std::string(kScheme) + "$" + std::to_string(rounds) + "$" + base64(salt) + "$" +
         base64(derive(password, salt, rounds));
}

bool verifyPassword(std::string_view password, std::string_view stored) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t end = stored.find('$', start);
    parts.push_back(stored.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (parts.size() != 4 || parts[0] != kScheme || parts[1].empty() || parts[1].size() > 9) return false;
  int rounds = 0;
  for (char c : parts[1]) {
    if (c < '0' || c > '9') return false;
    rounds = rounds * 10 + (c - '0');
  }
  std::vector<unsigned char> salt, expected;
  if (rounds < 1 || !unbase64(parts[2], kSaltBytes, salt) || !unbase64(parts[3], kHashBytes, expected)) return false;
  std::vector<unsigned char> actual = derive(password, salt, rounds);
  return CRYPTO_memcmp(actual.data(), expected.data(), kHashBytes) == 0;
}

}  // namespace service
