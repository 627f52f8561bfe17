#include "service/Members.h"

#include <cstdio>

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
  if (path.empty() || path.rfind("http://", 0) == 0 || path.rfind("https://", 0) == 0) return path;
  return baseURL + (path.front() == '/' ? "" : "/") + path;
}

int64_t createMember(Sql& sql, const Settings& settings, const NewMember& m, std::time_t now) {
  // One writer at a time, so the next number is ours until the commit.
  const int64_t next = sql.integer("SELECT IFNULL(MAX(id), 0) + 1 FROM members");
  char accountNo[32];
  std::snprintf(accountNo, sizeof accountNo, "KS%08lld", static_cast<long long>(next));
  return sql.insert(
      "INSERT INTO members (id, account_no, phone, email, password_hash, username, sex, height, image, org_code, "
      "birthday, family_id, created_at, plan_start) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {next, accountNo, m.phone.empty() ? kit::Value() : kit::Value(m.phone),
       m.email.empty() ? kit::Value() : kit::Value(m.email), hashPassword(m.password, settings.passwordIterations),
       m.username, m.sex, m.height, m.image, settings.orgCode, m.birthday,
       m.familyId ? kit::Value(m.familyId) : kit::Value(), values::timeText(now), values::dayText(now)});
}

int ageOn(const std::string& birthday, std::time_t now) {
  std::time_t born;
  if (!values::parseDay(birthday, born) || born > now) return -1;
  std::tm b{}, n{};
  localtime_r(&born, &b);
  localtime_r(&now, &n);
  return n.tm_year - b.tm_year - ((n.tm_mon < b.tm_mon || (n.tm_mon == b.tm_mon && n.tm_mday < b.tm_mday)) ? 1 : 0);
}

kit::Value memberReply(const kit::Value& row, const std::string& baseURL, std::time_t now) {
  const std::string birthday = kit::stringValue(row["birthday"]);
  const int years = ageOn(birthday, now);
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

}  // namespace service
