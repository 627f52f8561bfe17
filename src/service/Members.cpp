/*
 * Gives new members their ids, account numbers and password hashes, shapes a stored row into the
 * login reply, and derives the aliases other people see. The members table and the alias key in
 * meta are the shared state. ensureAliasKey has to run before memberAlias, which throws
 * StoreFailure without a key. createMember does not look for a phone or e-mail already in use;
 * signInTaken is the separate check for that.
 */
#include "service/Members.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "kit/foundation/bytes.h"
#include "service/Call.h"
#include "service/Password.h"

namespace service {

bool isMobileNumber(std::string_view text) {
  if (text.size() != 11 || text[0] != '1' || text[1] < '3' || text[1] > '9') return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string absoluteURL(const std::string& baseURL, const std::string& path) {
  // An empty path stays empty, so a member without an image does not get the bare base URL.
  if (path.empty() || path.rfind("http://", 0) == 0 || path.rfind("https://", 0) == 0) return path;
  return baseURL + (path.front() == '/' ? "" : "/") + path;
}

namespace {

int64_t randomNumber() {
  unsigned char bytes[8];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes");
  uint64_t n = 0;
  for (unsigned char b : bytes) n = n << 8 | b;
  // Dropping the low bit leaves 63 bits, so the cast cannot turn negative and neither can the
  // remainder taken in createMember.
  return static_cast<int64_t>(n >> 1);
}

}  // namespace

bool looksLikeSignInIdentifier(std::string_view text) {
  if (isMobileNumber(text)) return true;
  if (text.size() != 10 || (text.substr(0, 2) != "KS" && text.substr(0, 2) != "ks")) return false;
  return std::all_of(text.begin() + 2, text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The text is compared with all three columns, so one member's phone cannot double as another's
// e-mail. Ids start at 100000000000000, so an `except` of 0 leaves nobody out.
bool signInTaken(Sql& sql, const std::string& text, int64_t except) {
  return sql.integer("SELECT COUNT(*) FROM members WHERE (phone = ? OR email = ? OR account_no = ?) AND id <> ?",
                     {text, text, text, except}) > 0;
}

int64_t createMember(Sql& sql, const Settings& settings, const NewMember& m, std::time_t now) {
  // One writer at a time, so the number and the id are ours until the commit.
  const int64_t next = sql.integer(
      "SELECT IFNULL(MAX(CAST(SUBSTR(account_no, 3) AS INTEGER)), 0) + 1 FROM members WHERE account_no GLOB 'KS*'");
  char accountNo[32];
  // With KS00000041 the highest, the query gives 42 and this writes KS00000042; an empty table
  // starts at KS00000001.
  std::snprintf(accountNo, sizeof accountNo, "KS%08lld", static_cast<long long>(next));
  // Fifteen digits: within what a double holds exactly, for any client.
  constexpr int64_t kLow = 100000000000000, kSpan = 900000000000000;
  int64_t id = 0;
  // Ids run from 100000000000000 to 999999999999999; one already taken is drawn again.
  do id = kLow + randomNumber() % kSpan;
  while (sql.integer("SELECT COUNT(*) FROM members WHERE id = ?", {id}));
  // An empty phone or e-mail and a zero family id are stored as NULL, which no equality test in
  // signInTaken matches.
  return sql.insert(
      "INSERT INTO members (id, account_no, phone, email, password_hash, username, sex, height, image, org_code, "
      "birthday, family_id, created_at, plan_start) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {id, accountNo, m.phone.empty() ? kit::Value() : kit::Value(m.phone),
       m.email.empty() ? kit::Value() : kit::Value(m.email),
       m.passwordHash.empty() ? hashPassword(m.password, settings.passwordIterations) : m.passwordHash, m.username,
       m.sex, m.height, m.image, settings.orgCode, m.birthday, m.familyId ? kit::Value(m.familyId) : kit::Value(),
       values::timeText(now), values::dayText(now)});
}

int ageOn(const std::string& birthday, std::time_t now) {
  std::time_t born;
  if (!values::parseDay(birthday, born) || born > now) return -1;
  std::tm b{}, n{};
  localtime_r(&born, &b);
  localtime_r(&now, &n);
  // One year comes off until the birthday is reached: born 2000-06-15, the age is 23 on 2024-06-14
  // and 24 the day after.
  return n.tm_year - b.tm_year - ((n.tm_mon < b.tm_mon || (n.tm_mon == b.tm_mon && n.tm_mday < b.tm_mday)) ? 1 : 0);
}

kit::Value memberReply(const kit::Value& row, const std::string& baseURL, std::time_t now) {
  const std::string birthday = kit::stringValue(row["birthday"]);
  const int years = ageOn(birthday, now);
  // An unknown age is sent as empty text, not as -1.
  const kit::Value age = years >= 0 ? kit::Value(years) : kit::Value("");
  kit::Value reply = kit::Value::object();
  reply["accountId"] = row["id"];
  reply["accountNo"] = row["account_no"];
  reply["username"] = row["username"];
  reply["sex"] = row["sex"];
  reply["height"] = row["height"];
  reply["image"] = absoluteURL(baseURL, kit::stringValue(row["image"]));
  reply["orgCode"] = row["org_code"];
  reply["age"] = age;
  reply["birthday"] = birthday;
  reply["familyId"] = row["family_id"];
  return reply;
}

void ensureAliasKey(Sql& sql) {
  // An existing key is kept, since a new one would change every alias.
  if (sql.integer("SELECT COUNT(*) FROM meta WHERE key = 'alias_key'")) return;
  unsigned char key[32];
  if (RAND_bytes(key, sizeof key) != 1) throw std::runtime_error("no random bytes");
  sql.exec("INSERT INTO meta (key, value) VALUES ('alias_key', ?)", {kit::base64Text(key, sizeof key)});
}

std::string memberAlias(Sql& sql, int64_t member) {
  const std::string key = kit::stringValue(sql.row("SELECT value FROM meta WHERE key = 'alias_key'")["value"]);
  if (key.empty()) throw StoreFailure("no alias key");
  const std::string id = std::to_string(member);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // The key is the stored base64 text itself, not the bytes it encodes; decoding it first would
  // change every alias.
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(id.data()),
       id.size(), mac, &length);
  uint64_t n = 0;
  // Six bytes make 48 bits, so with the added 1 aliases run from -1 to -281474976710656, never 0
  // and exact in a double.
  for (int i = 0; i < 6; ++i) n = n << 8 | mac[i];
  return "-" + std::to_string(n + 1);
}

}  // namespace service
