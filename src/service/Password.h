#pragma once
// Salted password hashes (PBKDF2-HMAC-SHA256 through OpenSSL). The stored
// text names its scheme, rounds and salt, so the rounds can grow later
// without breaking hashes already stored. At most a few hashes are worked
// out at once (setPasswordHashers): a burst of sign-ins waits its turn
// instead of taking every core from the other requests.
#include <string>
#include <string_view>

namespace service {

// "pbkdf2-sha256$<rounds>$<salt base64>$<hash base64>" with a fresh random salt.
std::string hashPassword(std::string_view password, int rounds);
// True when `password` gives `stored`; a malformed stored text never matches.
bool verifyPassword(std::string_view password, std::string_view stored);
// How many hashes may be worked out at once in this process (at least one).
void setPasswordHashers(size_t count);
// Takes for the calling thread what a hash needs from the system (its share
// of the allocator, OpenSSL's state for the thread, blocks of the sizes a
// hash works with) by working out a hash of one round: a thread that hashes
// calls it as it starts, so that memory taken meanwhile by others leaves it
// able to hash. False when there was no memory for it.
bool prepareToHash();

}  // namespace service
