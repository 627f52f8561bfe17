#pragma once
// Salted password hashes (PBKDF2-HMAC-SHA256 through OpenSSL). The stored
// text names its scheme, rounds and salt, so the rounds can grow later
// without breaking hashes already stored.
#include <string>
#include <string_view>

namespace service {

// "pbkdf2-sha256$<rounds>$<salt base64>$<hash base64>" with a fresh random salt.
std::string hashPassword(std::string_view password, int rounds);
// True when `password` gives `stored`; a malformed stored text never matches.
bool verifyPassword(std::string_view password, std::string_view stored);

}  // namespace service
