#include "service/Seed.h"

#include "service/Call.h"
#include "service/Members.h"

namespace service {

bool seedIfEmpty(const Settings& settings, Store& store) {
  bool seeded = false;
  store.write([&](Sql& sql) {
    if (sql.integer("SELECT COUNT(*) FROM meta WHERE key = 'seeded'")) return;
    const std::time_t now = settings.now();
    const int64_t family = sql.insert("INSERT INTO family_groups (name) VALUES (?)", {"林家"});
    if (!settings.demoAccount.empty() && !settings.demoPassword.empty()) {
      NewMember demo;
      demo.phone = settings.demoAccount;
      demo.password = settings.demoPassword;
      demo.username = settings.demoName.empty() ? "演示会员" : settings.demoName;
      demo.sex = "2";
      demo.height = "165";
      demo.birthday = "1982-06-18";
      demo.familyId = family;
      const int64_t id = createMember(sql, settings, demo, now);
      // Plans and methods start two weeks before the first start.
      sql.exec("UPDATE members SET plan_start = ? WHERE id = ?", {values::dayText(now - 14 * 86400), id});
    }
    sql.exec("INSERT INTO meta (key, value) VALUES ('seeded', ?)", {values::timeText(now)});
    seeded = true;
  });
  return seeded;
}

}  // namespace service
