#include "service/Password.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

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

std::vector<unsigned char> derive(std::string_view password, const std::vector<unsigned char>& salt, int rounds) {
  hashers().acquire();
  struct Turn {
    ~Turn() { hashers().release(); }
  } turn;
  std::vector<unsigned char> key(kHashBytes);
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(), static_cast<int>(salt.size()),
                        rounds, EVP_sha256(), static_cast<int>(key.size()), key.data()) != 1)
    throw std::runtime_error("PBKDF2 failed");
  return key;
}

}  // namespace

void setPasswordHashers(size_t count) { hashers().setCount(count); }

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
