// Self-plan reminders (API 40 list, 41 detail, 42 add or modify, 43 delete),
// their categories (44 delete, 45 add, 46 list) and the family group's
// members (48).
#include "service/Call.h"
#include "service/Members.h"

namespace service {

namespace {

bool isClockTime(const std::string& t) {
  return t.size() == 5 && t[2] == ':' && std::isdigit(static_cast<unsigned char>(t[0])) &&
         std::isdigit(static_cast<unsigned char>(t[1])) && std::isdigit(static_cast<unsigned char>(t[3])) &&
         std::isdigit(static_cast<unsigned char>(t[4])) && std::stoi(t.substr(0, 2)) < 24 &&
         std::stoi(t.substr(3, 2)) < 60;
}

kit::Value reminders(Call& call) {
  const int64_t member = call.member();
  const int64_t page = values::pageNumber(call, "currentPage", 1000000),
                size = values::pageNumber(call, "pageSize", 5000);
  kit::Value list = kit::Value::array();
  call.store().read([&](Sql& sql) {
    for (const kit::Value& row :
         sql.rows("SELECT * FROM reminders WHERE account_id = ? ORDER BY date, time, id LIMIT ? OFFSET ?",
                  {member, size, size * (page - 1)}))
      list.push_back({{"healthMyPlanId", row["id"]},
                      {"healthMyPlanDate", row["date"]},
                      {"healthMyPlanTime", row["time"]},
                      {"healthMyPlanTitle", row["title"]},
                      {"healthMyPlanRemark", row["remark"]},
                      {"healthMyPlanType", row["category_name"]},
                      {"healthMyPlanCategory", row["category_id"]}});
  });
  if (list.empty()) throw Fault{code::kNoRecord, "no reminders"};
  return list;
}

// The member's categories, at most `size` of them from the page `page`.
kit::Value categoriesOf(Sql& sql, int64_t member, int64_t page = 1, int64_t size = -1) {
  kit::Value list = kit::Value::array();
  for (const kit::Value& row :
       sql.rows("SELECT id, name FROM reminder_categories WHERE account_id = ? ORDER BY id LIMIT ? OFFSET ?",
                {member, size, size < 0 ? 0 : size * (page - 1)}))
    list.push_back({{"id", row["id"]}, {"name", row["name"]}});
  return list;
}

kit::Value reminderDetail(Call& call) {
  const int64_t member = call.member();
  const int64_t id = call.integer("healthMyPlanId");
  kit::Value reply;
  call.store().read([&](Sql& sql) {
    kit::Value row = sql.row("SELECT category_id FROM reminders WHERE id = ? AND account_id = ?", {id, member});
    if (row.is_null()) refuse("no such reminder");
    reply = {{"healthMyPlanCategory", row["category_id"]}, {"categoryVos", categoriesOf(sql, member)}};
  });
  return reply;
}

kit::Value saveReminder(Call& call) {
  const int64_t member = call.member();
  const kit::Value data = call.jsonObject("dataJson");
  int64_t owner = 0;
  if (!values::parseInteger(values::text(data, "healthMyPlanUserId"), owner) || owner != member)
    throw Fault{code::kUnknownMember, "a reminder for another member"};
  const std::string date = values::text(data, "healthMyPlanDate"), time = values::text(data, "healthMyPlanTime");
  const std::string title = values::text(data, "healthMyPlanTitle"),
                    remark = values::text(data, "healthMyPlanRemark", false);
  const std::string categoryName = values::text(data, "healthMyPlanType");
  const int64_t category = values::integer(data, "healthMyPlanCategory");
  if (!values::isDate(date) || !isClockTime(time)) refuse("bad reminder date or time");
  if (title.find_first_not_of(" \t\r\n") == std::string::npos || title.size() > 400 || remark.size() > 4000)
    refuse("bad reminder title or content");
  const bool modify = data.contains("healthMyPlanId");
  const int64_t id = modify ? values::integer(data, "healthMyPlanId") : 0;
  int64_t saved = 0;
  call.store().write([&](Sql& sql) {
    if (!sql.integer("SELECT COUNT(*) FROM reminder_categories WHERE id = ? AND account_id = ?", {category, member}))
      refuse("no such category");
    if (modify) {
      sql.exec(
          "UPDATE reminders SET date = ?, time = ?, title = ?, remark = ?, category_id = ?, category_name = ? "
          "WHERE id = ? AND account_id = ?",
          {date, time, title, remark, category, categoryName, id, member});
      if (sql.changes() != 1) refuse("no such reminder");
      saved = id;
    } else {
      saved = sql.insert(
          "INSERT INTO reminders (account_id, date, time, title, remark, category_id, category_name) "
          "VALUES (?, ?, ?, ?, ?, ?, ?)",
          {member, date, time, title, remark, category, categoryName});
    }
  });
  return {{"recordId", saved}};
}

kit::Value deleteReminder(Call& call) {
  const int64_t member = call.member();
  const int64_t id = call.integer("healthMyPlanId");
  call.store().write([&](Sql& sql) {
    sql.exec("DELETE FROM reminders WHERE id = ? AND account_id = ?", {id, member});
    if (sql.changes() != 1) refuse("no such reminder");
  });
  return nullptr;
}

kit::Value categories(Call& call) {
  const int64_t member = call.member();
  const int64_t page = values::pageNumber(call, "currentPage", 1000000),
                size = values::pageNumber(call, "pageSize", 5000);
  kit::Value list;
  call.store().read([&](Sql& sql) { list = categoriesOf(sql, member, page, size); });
  if (list.empty()) throw Fault{code::kNoRecord, "no categories"};
  return list;
}

kit::Value addCategory(Call& call) {
  const int64_t member = call.member();
  const kit::Value data = call.jsonObject("dataJson");
  int64_t owner = 0;
  if (!values::parseInteger(values::text(data, "healthUserId"), owner) || owner != member)
    throw Fault{code::kUnknownMember, "a category for another member"};
  const std::string name = values::text(data, "name");
  if (name.find_first_not_of(" \t\r\n") == std::string::npos || name.size() > 120) refuse("bad category name");
  int64_t id = 0;
  call.store().write([&](Sql& sql) {
    // The same name twice is one category.
    id = sql.integer("SELECT id FROM reminder_categories WHERE account_id = ? AND name = ?", {member, name});
    if (!id) id = sql.insert("INSERT INTO reminder_categories (account_id, name) VALUES (?, ?)", {member, name});
  });
  return {{"recordId", id}};
}

kit::Value deleteCategory(Call& call) {
  const int64_t member = call.member();
  const int64_t id = call.integer("healthMyPlanCategoryId");
  call.store().write([&](Sql& sql) {
    sql.exec("DELETE FROM reminder_categories WHERE id = ? AND account_id = ?", {id, member});
    if (sql.changes() != 1) refuse("no such category");
  });
  return nullptr;
}

kit::Value familyMembers(Call& call) {
  const int64_t member = call.member();
  // A member outside any family group sends an empty id.
  if (call.optionalText("familyId").empty()) throw Fault{code::kNoRecord, "no family group"};
  const int64_t family = call.integer("familyId");
  kit::Value list = kit::Value::array();
  call.store().read([&](Sql& sql) {
    if (sql.integer("SELECT IFNULL(family_id, 0) FROM members WHERE id = ?", {member}) != family)
      refuse("not the member's family");
    for (const kit::Value& row : sql.rows("SELECT id, username, image FROM members WHERE family_id = ? AND id <> ? AND "
                                          "disabled = 0 ORDER BY account_no",
                                          {family, member}))
      list.push_back({{"accountId", kit::stringValue(row["id"])},
                      {"name", row["username"]},
                      {"image", absoluteURL(call.baseURL(), kit::stringValue(row["image"]))}});
  });
  if (list.empty()) throw Fault{code::kNoRecord, "no family members"};
  return list;
}

}  // namespace

void addReminderOperations(Operations& ops) {
  ops[Api::Reminders] = {reminders, {code::kNoRecord}};
  ops[Api::ReminderDetail] = reminderDetail;
  ops[Api::SaveReminder] = saveReminder;
  ops[Api::DeleteReminder] = deleteReminder;
  ops[Api::DeleteReminderCategory] = deleteCategory;
  ops[Api::AddReminderCategory] = addCategory;
  ops[Api::ReminderCategories] = {categories, {code::kNoRecord}};
  ops[Api::FamilyMembers] = {familyMembers, {code::kNoRecord}};
}

}  // namespace service
