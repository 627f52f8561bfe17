// Self-plan reminders (API 40 list, 41 detail, 42 add or modify, 43 delete),
// their categories (44 delete, 45 add, 46 list) and the family group's
// members (48).
#include <optional>

#include "service/Call.h"
#include "service/Members.h"

namespace service {

namespace {

// Serves a member's reminders, reminder categories and family list from the store. Each handler
// takes the member's id from the call and puts it in its SQL, so another member's row is treated
// as one that does not exist. The list handlers count the rows first, take reply room for that
// many at their largest, then write the rows into it and set the text themselves, returning
// nullptr. Saving handlers check lengths before they store, and those same bounds size the list
// replies. Existence and limit checks run in the same write callback as the change that depends on
// them.
bool isClockTime(const std::string& t) {
  // The length and digit tests must come first: they leave std::stoi two digits each time, so it
  // cannot throw. "23:59" passes; "24:00" fails on the hour and "9:30" on the length.
  return t.size() == 5 && t[2] == ':' && std::isdigit(static_cast<unsigned char>(t[0])) &&
         std::isdigit(static_cast<unsigned char>(t[1])) && std::isdigit(static_cast<unsigned char>(t[3])) &&
         std::isdigit(static_cast<unsigned char>(t[4])) && std::stoi(t.substr(0, 2)) < 24 &&
         std::stoi(t.substr(3, 2)) < 60;
}

// What a member's reminders and categories may hold, in bytes as a reply
// writes them, and what a reply writes around each.
constexpr size_t kTitleBytes = 400, kRemarkBytes = 4000, kCategoryNameBytes = 120;
// With these a reminder row is counted as 400 + 4000 + 120 + 256 = 4776 bytes and a category row
// as 120 + 64 = 184. A field added to a row's reply has to fit in its frame, or the room taken
// falls short.
constexpr size_t kReminderFrame = 256, kCategoryFrame = 64;

kit::Value reminders(Call& call) {
  const int64_t member = call.member();
  const int64_t page = values::pageNumber(call, "currentPage", 1000000),
                size = values::pageNumber(call, "pageSize", 5000);
  std::optional<ReplyList> list;
  call.store().read([&](Sql& sql) {
    // Arguments follow the placeholders: member, LIMIT, OFFSET. Page 3 of size 20 skips 20 * 2 =
    // 40 rows.
    const kit::SQLArguments args{member, size, size * (page - 1)};
    // The count and the read share this tail, so room is taken for the same page that is written.
    // Ending the order on id settles reminders with equal date and time, which keeps them from
    // shifting between pages.
    const std::string rows = "FROM reminders WHERE account_id = ? ORDER BY date, time, id LIMIT ? OFFSET ?";
    // Room for the page before it is read: each row at the most it may hold.
    list.emplace(call, ReplyList::rowsOf(sql, "SELECT 1 " + rows, args) *
                           (kTitleBytes + kRemarkBytes + kCategoryNameBytes + kReminderFrame));
    // The columns are read by position below, so the two lists must change together. The category
    // name comes from the reminder's own column, without a join.
    sql.eachRow("SELECT id, date, time, title, remark, category_name, category_id " + rows, args,
                [&](const kit::Row& row) {
                  return list->add({{"healthMyPlanId", row.value(0)},
                                    {"healthMyPlanDate", row.value(1)},
                                    {"healthMyPlanTime", row.value(2)},
                                    {"healthMyPlanTitle", row.value(3)},
                                    {"healthMyPlanRemark", row.value(4)},
                                    {"healthMyPlanType", row.value(5)},
                                    {"healthMyPlanCategory", row.value(6)}});
                });
  });
  // A page past the last reminder ends here too, not only a member who has none.
  if (list->size() == 0) throw Fault{code::kNoRecord, "no reminders"};
  call.setReplyText(std::move(*list).text());
  return nullptr;
}

// The member's categories, at most `size` of them from the page `page`,
// written into room taken for them before they are read.
ReplyList categoriesOf(Call& call, Sql& sql, int64_t member, int64_t page = 1, int64_t size = -1) {
  // The default size of -1 goes through as the LIMIT, which SQLite takes as no limit; the offset
  // is then 0 whatever the page.
  const kit::SQLArguments args{member, size, size < 0 ? 0 : size * (page - 1)};
  const std::string rows = "FROM reminder_categories WHERE account_id = ? ORDER BY id LIMIT ? OFFSET ?";
  ReplyList list(call, ReplyList::rowsOf(sql, "SELECT 1 " + rows, args) * (kCategoryNameBytes + kCategoryFrame));
  sql.eachRow("SELECT id, name " + rows, args, [&](const kit::Row& row) {
    return list.add({{"id", row.value(0)}, {"name", row.value(1)}});
  });
  return list;
}

// Builds its reply by joining JSON text: the reminder's category id, then all the member's
// categories, so a client can show the choice among its options. A member without categories still
// gets a reply here, unlike in the category list.
kit::Value reminderDetail(Call& call) {
  const int64_t member = call.member();
  const int64_t id = call.integer("healthMyPlanId");
  std::string reply;
  call.store().read([&](Sql& sql) {
    kit::Value row = sql.row("SELECT category_id FROM reminders WHERE id = ? AND account_id = ?", {id, member});
    if (row.is_null()) refuse("no such reminder");
    reply = "{\"healthMyPlanCategory\":" + kit::jsonText(row["category_id"]) +
            ",\"categoryVos\":" + categoriesOf(call, sql, member).text() + "}";
  });
  call.setReplyText(std::move(reply));
  return nullptr;
}

// Adds a reminder or changes one, depending on whether the data holds healthMyPlanId. All checks
// of the data itself come before the store is opened for writing.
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
  if (title.find_first_not_of(" \t\r\n") == std::string::npos) refuse("blank reminder title");
  // These bounds are what the list multiplies by its row count; a longer text stored here would
  // outgrow the room taken there.
  values::fitsEscaped(title, kTitleBytes, "reminder title");
  values::fitsEscaped(remark, kRemarkBytes, "reminder content");
  values::fitsEscaped(categoryName, kCategoryNameBytes, "reminder category name");
  // The key's presence decides, not its value: an id of 0 is still a change, and is refused if no
  // such row is found.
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
      // SQLite counts matched rows even when the values stay the same, so saving a reminder
      // unchanged is not refused.
      if (sql.changes() != 1) refuse("no such reminder");
      saved = id;
    } else {
      // Only an insert is counted against the limit, so a member who has reached it can still
      // change reminders. With a limit of 100, the 100th is saved and the 101st refused.
      if (static_cast<size_t>(sql.integer("SELECT COUNT(*) FROM reminders WHERE account_id = ?", {member})) >=
          call.settings().maxReminders)
        refuse("the member keeps as many reminders as the list shows");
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
    // No row changed means the id is unknown or another member's; deleting the same reminder twice
    // is refused the second time.
    if (sql.changes() != 1) refuse("no such reminder");
  });
  return nullptr;
}

kit::Value categories(Call& call) {
  const int64_t member = call.member();
  const int64_t page = values::pageNumber(call, "currentPage", 1000000),
                size = values::pageNumber(call, "pageSize", 5000);
  std::string list;
  call.store().read([&](Sql& sql) {
    // The list lives only inside the callback, so its text is moved out before the callback ends.
    ReplyList found = categoriesOf(call, sql, member, page, size);
    if (found.size() == 0) throw Fault{code::kNoRecord, "no categories"};
    list = std::move(found).text();
  });
  call.setReplyText(std::move(list));
  return nullptr;
}

// Returns the id of the category with this name, adding it if the member has none. The name is
// stored as sent: blanks around it are not trimmed.
kit::Value addCategory(Call& call) {
  const int64_t member = call.member();
  const kit::Value data = call.jsonObject("dataJson");
  int64_t owner = 0;
  if (!values::parseInteger(values::text(data, "healthUserId"), owner) || owner != member)
    throw Fault{code::kUnknownMember, "a category for another member"};
  const std::string name = values::text(data, "name");
  if (name.find_first_not_of(" \t\r\n") == std::string::npos) refuse("blank category name");
  values::fitsEscaped(name, kCategoryNameBytes, "category name");
  int64_t id = 0;
  call.store().write([&](Sql& sql) {
    // The same name twice is one category.
    id = sql.integer("SELECT id FROM reminder_categories WHERE account_id = ? AND name = ?", {member, name});
    // The lookup by name comes first, so a member at the limit still gets the id of a category
    // already kept. An id of 0 stands for not found.
    if (!id && static_cast<size_t>(sql.integer("SELECT COUNT(*) FROM reminder_categories WHERE account_id = ?",
                                               {member})) >= call.settings().maxReminderCategories)
      refuse("the member keeps as many categories as the picker shows");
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
  // Read as a number only after the empty case has been answered above.
  const int64_t family = call.integer("familyId");
  std::optional<ReplyList> list;
  call.store().read([&](Sql& sql) {
    // The family asked for must be the one on the member's own row. IFNULL makes a missing family
    // 0, so such a member is refused for any other id.
    if (sql.integer("SELECT IFNULL(family_id, 0) FROM members WHERE id = ?", {member}) != family)
      refuse("not the member's family");
    const kit::SQLArguments args{family, member};
    // The caller and disabled members are left out, so a family with nobody else in it ends as "no
    // family members".
    const std::string rows = "FROM members WHERE family_id = ? AND id <> ? AND disabled = 0";
    // A member's name within its bound, and a picture's address.
    list.emplace(call, ReplyList::rowsOf(sql, "SELECT 1 " + rows, args) * (kMemberFieldBytes + 1024));
    sql.eachRow("SELECT id, username, image " + rows + " ORDER BY account_no", args, [&](const kit::Row& row) {
      return list->add({{"accountId", std::to_string(row.integer(0))},
                        {"name", row.value(1)},
                        {"image", absoluteURL(call.baseURL(), kit::stringValue(row.value(2)))}});
    });
  });
  if (list->size() == 0) throw Fault{code::kNoRecord, "no family members"};
  call.setReplyText(std::move(*list).text());
  return nullptr;
}

}  // namespace

// The three entries that list kNoRecord are those whose handlers throw it when there is nothing to
// show.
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
