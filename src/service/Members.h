#pragma once
// Members: creation (registration and seed), the login reply, and the
// checks on phone numbers and codes shared by the account operations.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "kit/foundation/value.h"
#include "service/Settings.h"
#include "service/Store.h"

namespace service {

// The bytes a member's own field (name, sex, height, e-mail, ...) holds, as
// a reply writes it.
constexpr size_t kMemberFieldBytes = 200;

struct NewMember {
  std::string phone;
  std::string email;
  std::string password;
  std::string passwordHash;  // used instead of hashing `password` when given
  std::string username;
  std::string sex;
  std::string height;
  std::string birthday;
  std::string image;  // a path under the service ("/static/...") or empty
  int64_t familyId = 0;
};

// Inserts the member with a salted hash of its password; answers its id, a
// random number of 15 digits (no member's id tells another's), and gives it
// the next account number.
int64_t createMember(Sql& sql, const Settings& settings, const NewMember& member, std::time_t now);
// The member's fields as the login reply's dataJson.
kit::Value memberReply(const kit::Value& row, const std::string& baseURL, std::time_t now);
// Whole years from a "yyyy-MM-dd" birthday to `now`; -1 when unknown.
int ageOn(const std::string& birthday, std::time_t now);
// A path of the service made an address the client can load; full addresses stay.
std::string absoluteURL(const std::string& baseURL, const std::string& path);
// A mainland mobile number: 11 digits starting 13 to 19.
bool isMobileNumber(std::string_view text);
// True when `text` signs in a member other than `except`: their phone,
// e-mail or account number.
bool signInTaken(Sql& sql, const std::string& text, int64_t except);
// A phone or account number in shape (one that someone could be given later).
bool looksLikeSignInIdentifier(std::string_view text);
// The stand-in for `member`'s id shown to others: a negative number, the
// same for one member every time, never any member's id.
std::string memberAlias(Sql& sql, int64_t member);
// Creates the key of the aliases on first start.
void ensureAliasKey(Sql& sql);

}  // namespace service
