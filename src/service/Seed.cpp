/*
 * Fills a new store with starting content read from one JSON file, with times set relative to the
 * moment of seeding. seedIfEmpty drives it all inside a single store write: it checks a marker row
 * in meta, runs the helpers in order, and writes the marker last. Later steps use rows from
 * earlier ones, so doctors come before anything that looks one up, and the demo member before
 * whatever hangs on its id. That id is passed along as `demo`, where 0 means no demo account is
 * configured and the member's own data is left out.
 */
#include "service/Seed.h"

#include <openssl/rand.h>

#include <fstream>
#include <sstream>

#include "kit/foundation/bytes.h"
#include "service/Call.h"
#include "service/Management.h"
#include "service/Members.h"

namespace service {

namespace {

// The stream's state is not tested after opening; the check that the parsed value is an object is
// what stops seeding, by throwing.
kit::Value readSeed(const Settings& settings) {
  std::ifstream in(settings.resourcesFolder / "service" / "Seed.json", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  kit::Value seed = kit::readJson(text.str());
  if (!seed.is_object()) throw std::runtime_error("resources/service/Seed.json is not readable JSON");
  return seed;
}

// Eighteen bytes is a multiple of three, so the base64 text is 24 characters with no padding. A
// failed draw throws, so no account gets a predictable password.
std::string unguessable() {
  unsigned char bytes[18];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes");
  return kit::base64Text(bytes, sizeof bytes);
}

// Title and body go into the page as they are, without escaping, so callers pass text that is
// already valid HTML.
std::string planPage(const std::string& title, const std::string& body) {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><meta name=\"viewport\" content=\"width=device-width\">"
         "<style>body{font-family:sans-serif;margin:12px;color:#333}h2{color:#3a9d5d;font-size:18px}p{line-height:1.6}"
         "</style></head><body><h2>" +
         title + "</h2>" + body + "</body></html>";
}

void seedDoctors(Sql& sql, const Settings& settings, const kit::Value& seed) {
  int64_t position = 0;
  for (const kit::Value& name : seed["specialties"])
    sql.exec("INSERT INTO specialties (org_code, name, position) VALUES (?, ?, ?)",
             {settings.orgCode, name, position++});
  // Doctors are numbered from 0 again, apart from the specialties, following their order in the
  // seed.
  position = 0;
  for (const kit::Value& d : seed["doctors"])
    sql.exec(
        "INSERT INTO doctors (org_code, job_no, name, image, specialty, telephone, summary, member_count, good_count, "
        "accepts, position) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {settings.orgCode, d["jobNo"], d["name"], d["image"], d["specialty"], d["telephone"], d["summary"],
         d["memberCount"], d["goodCount"], d["accepts"].get<bool>() ? 1 : 0, position++});
}

// Turns a seed's job number into the row id that other tables refer to, so seedDoctors must have
// run first. An id of 0 is taken as no such row and throws, which abandons the seeding.
int64_t doctorNumbered(Sql& sql, const kit::Value& jobNo) {
  const int64_t id = sql.integer("SELECT id FROM doctors WHERE job_no = ?", {jobNo});
  if (!id) throw std::runtime_error("the seed names an unknown doctor");
  return id;
}

void seedKnowledge(Sql& sql, const Settings& settings, const kit::Value& seed, int64_t demo) {
  int64_t position = 0;
  for (const kit::Value& t : seed["tiles"]) {
    // The new row's id is kept because the tile's subscription and articles below refer to it.
    const int64_t tile = sql.insert("INSERT INTO tiles (org_code, name, image, position) VALUES (?, ?, ?, ?)",
                                    {settings.orgCode, t["name"], t["image"], position++});
    if (demo && t["subscribed"].get<bool>())
      sql.exec("INSERT INTO subscriptions (account_id, tile_id) VALUES (?, ?)", {demo, tile});
    // Articles are numbered within their tile, while `position` runs on across the tiles.
    int64_t n = 0;
    for (const kit::Value& a : t["articles"])
      sql.exec(
          "INSERT INTO articles (tile_id, title, description, image, page, good_count, member_count, position) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
          {tile, a["title"], a["desc"], a["image"], a["page"], a["goodCount"], a["memberCount"], n++});
  }
}

// Method positions run on across groups rather than restarting: with two groups of three, the
// second group's first method gets position 3.
void seedPlans(Sql& sql, const kit::Value& seed, std::time_t now) {
  int64_t position = 0;
  for (const kit::Value& g : seed["methodGroups"])
    for (const kit::Value& m : g["methods"])
      sql.exec(
          "INSERT INTO methods (group_name, group_image, title, summary, type, content, image, weekdays, position) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
          {g["name"], g["image"], m["title"], m["summary"], m["type"], m["content"], m["image"], m["weekdays"],
           position++});
  std::tm tm{};
  localtime_r(&now, &tm);
  const kit::Value& themes = seed["weekThemes"];
  // Covers last year and the current one by local time. tm_year counts from 1900, so a `now` in
  // 2025 gives 125 and the loop writes 2024 and 2025.
  for (int year = tm.tm_year + 1900 - 1; year <= tm.tm_year + 1900; ++year) {
    std::string body = "<p>" + std::to_string(year) +
                       "年度干预目标：血压控制在130/80 mmHg以下，体重指数降到24以下，"
                       "每周运动不少于150分钟。</p><ul>";
    for (const kit::Value& t : themes) body += "<li>" + t[0].get<std::string>() + "</li>";
    body += "</ul>";
    const int64_t plan = sql.insert("INSERT INTO year_plans (year, content) VALUES (?, ?)",
                                    {year, planPage(std::to_string(year) + "年度健康干预计划", body)});
    for (int week = 1; week <= 53; ++week) {
      // Weeks count from 1 and themes from 0, and the themes repeat when they run out: with ten of
      // them, week 11 takes the first again. The list must not be empty, since its size is the
      // divisor.
      const kit::Value& t = themes[static_cast<size_t>(week - 1) % themes.size()];
      sql.exec("INSERT INTO week_plans (year_plan_id, week, content) VALUES (?, ?, ?)",
               {plan, week,
                planPage("第" + std::to_string(week) + "周：" + t[0].get<std::string>(),
                         "<p>" + t[1].get<std::string>() + "</p>")});
    }
  }
}

// Builds the demo member's history through saveRecord, cycling through short lists of sample
// readings. Each list used must hold at least one entry.
void seedRecords(Sql& sql, const kit::Value& seed, int64_t demo, std::time_t now) {
  const kit::Value& r = seed["records"];
  const int days = r["days"].get<int>();
  auto at = [&](int daysAgo, const char* clock) { return values::dayText(now - daysAgo * 86400) + " " + clock; };
  // Runs from the oldest day to yesterday, so today gets no records: 30 days gives offsets 29 down
  // to 1, and a count of 1 writes nothing.
  for (int i = days - 1; i >= 1; --i) {
    const kit::Value& bp = r["xy"][static_cast<size_t>(i) % r["xy"].size()];
    saveRecord(sql, demo, "xy",
               {{"sbp", kit::stringValue(bp[0])},
                {"dbp", kit::stringValue(bp[1])},
                {"pulse", kit::stringValue(bp[2])},
                {"createTime", at(i, "08:10:00")}});
    // The other figures derive from the step count: 8050 steps give 322 calories, a distance of
    // 5.635 km and a duration of 4800, because the integer division drops the last 50 steps before
    // multiplying by 60.
    const kit::Value& steps = r["jbq"][static_cast<size_t>(i) % r["jbq"].size()];
    saveRecord(sql, demo, "jbq",
               {{"stepCount", kit::stringValue(steps)},
                {"calories", kit::stringValue(steps.get<int>() / 25)},
                {"distance", kit::stringValue(steps.get<int>() * 7 / 10000.0)},
                {"distanceUnit", "km"},
                {"duration", steps.get<int>() / 100 * 60},
                {"createTime", at(i, "21:30:00")}});
    if (i % 3 == 0) {
      // Dividing by 3 moves one reading along per record: days 6 and 3 take entries 2 and 1.
      // Indexing by the day itself would keep hitting the same entry of a three-item list.
      const kit::Value& g = r["xt"][static_cast<size_t>(i / 3) % r["xt"].size()];
      saveRecord(sql, demo, "xt",
                 {{"sugar", kit::stringValue(g[0])},
                  {"sugarUnit", "mmol/L"},
                  {"sugarType", g[1]},
                  {"createTime", at(i, "07:00:00")}});
    }
    if (i % 10 == 0) {
      const kit::Value& t = r["tw"][static_cast<size_t>(i / 10) % r["tw"].size()];
      saveRecord(sql, demo, "tw",
                 {{"temperature", kit::stringValue(t)}, {"temperatureUnit", "℃"}, {"createTime", at(i, "20:00:00")}});
    }
    if (i % 7 == 0) {
      const kit::Value& b = r["tcf"][0];
      // Each full week back adds 0.3 kg, so weight falls towards today: from a base of 68.0, day
      // 28 gives 69.2 and day 7 gives 68.3.
      const double weight = b[1].get<double>() + (i / 7) * 0.3;
      // Height is in centimetres and is turned into metres first: 69.2 kg at 165 cm is 69.2 /
      // 2.7225, stored as "25.4". It uses the unrounded weight.
      const double bmi = weight / (b[0].get<double>() / 100 * b[0].get<double>() / 100);
      char w[16], m[16];
      std::snprintf(w, sizeof w, "%.1f", weight);
      std::snprintf(m, sizeof m, "%.1f", bmi);
      saveRecord(sql, demo, "tcf",
                 {{"height", kit::stringValue(b[0])},
                  {"heightUnit", "cm"},
                  {"weight", w},
                  {"weightUnit", "kg"},
                  {"bmi", m},
                  {"adiposerate", kit::stringValue(b[3])},
                  {"moisture", kit::stringValue(b[4])},
                  {"visceralfat", kit::stringValue(b[5])},
                  {"bone", kit::stringValue(b[6])},
                  {"muscle", kit::stringValue(b[7])},
                  {"basalRate", kit::stringValue(b[8])},
                  {"createTime", at(i, "07:30:00")}});
    }
  }
}

// Writes two reports of each type, one dated 30 days back and one today. computeReport receives
// the real `now` with the days back as a separate argument, not the shifted time, so the shift
// must not be applied twice.
void seedEvaluations(Sql& sql, int64_t demo, std::time_t now) {
  for (const char* type : {"hypertension", "diabetes", "baseInfo", "lifeInfo"})
    for (int daysBack : {30, 0}) {
      const std::time_t when = now - daysBack * 86400;
      std::tm tm{};
      localtime_r(&when, &tm);
      const std::string name = std::to_string(tm.tm_year + 1900) + "年" + std::to_string(tm.tm_mon + 1) + "月" +
                               std::to_string(tm.tm_mday) + "日评估";
      sql.exec("INSERT INTO evaluations (account_id, assess_type, name, created_at, report) VALUES (?, ?, ?, ?, ?)",
               {demo, type, name, values::timeText(when), computeReport(sql, demo, type, now, daysBack).dump()});
    }
}

}  // namespace

bool seedIfEmpty(const Settings& settings, Store& store) {
  bool seeded = false;
  // Read before the marker is checked, so an unreadable seed file throws even when the store is
  // already seeded.
  const kit::Value seed = readSeed(settings);
  store.write([&](Sql& sql) {
    // Leaves only the lambda, with `seeded` still false. The marker row decides, not whether the
    // content tables hold rows.
    if (sql.integer("SELECT COUNT(*) FROM meta WHERE key = 'seeded'")) return;
    const std::time_t now = settings.now();
    const std::string planStart = values::dayText(now - 14 * 86400);  // the demo is two weeks into its plan
    seedDoctors(sql, settings, seed);
    const int64_t family = sql.insert("INSERT INTO family_groups (name) VALUES (?)", {seed["family"]["name"]});
    int64_t demo = 0;
    // Both an account and a password are needed; with either empty, `demo` stays 0, yet the
    // family, doctors, knowledge and plans are still seeded.
    if (!settings.demoAccount.empty() && !settings.demoPassword.empty()) {
      NewMember m;
      m.phone = settings.demoAccount;
      m.password = settings.demoPassword;
      m.username = settings.demoName.empty() ? "演示会员" : settings.demoName;
      m.sex = "2";
      m.height = "165";
      m.birthday = "1982-06-18";
      m.image = "/static/avatars/demo.png";
      m.familyId = family;
      demo = createMember(sql, settings, m, now);
      sql.exec("UPDATE members SET plan_start = ? WHERE id = ?", {planStart, demo});
    }
    for (const kit::Value& f : seed["family"]["members"]) {
      NewMember m;
      m.phone = f["phone"];
      m.password = unguessable();  // seeded relatives do not sign in
      m.username = f["name"];
      m.sex = f["sex"];
      m.birthday = f["birthday"];
      // The sex code picks the picture, so "2" gives family2.png; each code used in the seed needs
      // its own image.
      m.image = "/static/avatars/family" + m.sex + ".png";
      m.familyId = family;
      const int64_t id = createMember(sql, settings, m, now);
      sql.exec("UPDATE members SET position = ?, position_time = ? WHERE id = ?",
               {f["position"], values::timeText(now - 3600), id});
    }
    seedKnowledge(sql, settings, seed, demo);
    seedPlans(sql, seed, now);
    if (demo) {
      sql.exec("INSERT INTO personal_doctors (account_id, doctor_id) VALUES (?, ?)",
               {demo, doctorNumbered(sql, seed["personalDoctor"])});
      for (const kit::Value& msg : seed["messages"])
        sql.exec(
            "INSERT INTO messages (member_id, doctor_id, from_member, content, create_time, unread) VALUES (?, ?, ?, "
            "?, ?, ?)",
            {demo, doctorNumbered(sql, msg["doctor"]), msg["fromMember"].get<bool>() ? 1 : 0, msg["content"],
             values::timeText(now - msg["minutesAgo"].get<int64_t>() * 60), msg.value("unread", false) ? 1 : 0});
      // Categories go in before the reminders, whose insert looks up the category id by name. A
      // name with no match would store a NULL id beside the category's name.
      for (const kit::Value& name : seed["reminderCategories"])
        sql.exec("INSERT INTO reminder_categories (account_id, name) VALUES (?, ?)", {demo, name});
      for (const kit::Value& r : seed["reminders"])
        sql.exec(
            "INSERT INTO reminders (account_id, date, time, title, remark, category_id, category_name) VALUES "
            "(?, ?, ?, ?, ?, (SELECT id FROM reminder_categories WHERE account_id = ? AND name = ?), ?)",
            {demo, values::dayText(now + r["dayOffset"].get<int64_t>() * 86400), r["time"], r["title"], r["remark"],
             demo, r["category"], r["category"]});
      // The readings are saved before the reports are computed, since computeReport works from
      // this same connection.
      seedRecords(sql, seed, demo, now);
      seedEvaluations(sql, demo, now);
    }
    // Written in the same transaction as the content, so the marker is kept only together with a
    // complete seeding; a throw above reaches the caller instead.
    sql.exec("INSERT INTO meta (key, value) VALUES ('seeded', ?)", {values::timeText(now)});
    seeded = true;
  });
  return seeded;
}

}  // namespace service
