// Doctors: the directory (API 10), a doctor's detail (11), specialties (28),
// the personal doctor (12) and the application for one (13, 36, 37), and
// question-and-answer messages (16 the doctor's board, 24 one's own
// conversation, 25 sending).
#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string_view>

#include "service/Call.h"
#include "service/Members.h"

namespace service {

namespace {

using code::kAlreadyApplied;
using code::kNoDoctor;
using code::kNotAccepting;

// What a reply writes for each row at most: a message's content within its
// bound; a doctor's fields and a specialty as the service was given them,
// more taken for one past this.
constexpr size_t kMessageContentBytes = 4096, kMessageBytes = kMessageContentBytes + 512;
constexpr size_t kDoctorBytes = 4096, kSpecialtyBytes = 128;

// Builds the reply row shared by the directory and doctorOf(). It runs a query of its own, so it
// must be called while a store read is open. A `member` of 0 skips that query and gives an
// answerCount of 0.
kit::Value doctorObject(Sql& sql, const kit::Value& row, int64_t member, const std::string& baseURL) {
  // Only messages the doctor sent (from_member = 0) count; conversation() clears their unread
  // flag, which brings this back to 0.
  const int64_t unread = member ? sql.integer(
                                      "SELECT COUNT(*) FROM messages WHERE member_id = ? AND doctor_id = ? AND "
                                      "from_member = 0 AND unread = 1",
                                      {member, row["id"]})
                                : 0;
  return {{"doctorId", row["id"]},
          {"name", row["name"]},
          {"image", absoluteURL(baseURL, kit::stringValue(row["image"]))},
          {"jobNo", row["job_no"]},
          {"memberCount", row["member_count"]},
          {"goodCount", row["good_count"]},
          {"specialty", row["specialty"]},
          {"telephone", row["telephone"]},
          {"answerCount", unread},
          {"agree", kit::integerValue(row["accepts"]) != 0}};
}

// The specialty column can hold several names, so rows are filtered here rather than in SQL, and
// the page is cut from the matches afterwards. A LIMIT in the query would cut before the filter
// and give short pages and a wrong total.
kit::Value directory(Call& call) {
  const int64_t member = call.optionalMember();
  const values::Page page = values::page(call.jsonObject("dataJson"), 100);
  const kit::Value query = call.has("queryJson") ? call.jsonObject("queryJson") : kit::Value::object();
  // The filter sends one specialty; a doctor matches when one of theirs is asked for.
  const std::string asked = values::text(query, "specialties", false);
  std::set<std::string_view> wanted;
  // The set holds views, not copies: `asked` has to outlive it.
  for (std::string_view s : values::items(asked, call.settings().maxSpecialtiesAsked)) wanted.insert(s);
  const std::string org = call.orgCode(member);
  std::string reply;
  call.store().read([&](Sql& sql) {
    std::vector<kit::Value> chosen;
    for (kit::Value& row : sql.rows("SELECT * FROM doctors WHERE org_code = ? ORDER BY position, id", {org})) {
      // With no specialty asked for, every doctor of the organisation matches.
      bool match = wanted.empty();
      // Kept in a named string because the loop below walks views of it.
      const std::string specialties = kit::stringValue(row["specialty"]);
      for (std::string_view s : values::items(specialties, SIZE_MAX)) match = match || wanted.contains(s);
      // The row is moved from here, so nothing may read it after this line.
      if (match) chosen.push_back(std::move(row));
    }
    // Both ends are clamped to the matches. With 25 matches and a page size of 10, offset 20 gives
    // rows 20 to 24; offset 40 gives first = last = 25, an empty page rather than an error.
    const int64_t first = std::min(page.offset(), static_cast<int64_t>(chosen.size()));
    const int64_t last = std::min(page.offset() + page.size, static_cast<int64_t>(chosen.size()));
    // The size passed is an estimate from the rows really on the page: 5 rows give 5 * 4096 =
    // 20480 bytes.
    ReplyList content(call, static_cast<size_t>(last - first) * kDoctorBytes);
    for (int64_t i = first; i < last; ++i)
      if (!content.add(doctorObject(sql, chosen[static_cast<size_t>(i)], member, call.baseURL()))) break;
    // The count covers all matches, not just the rows written on this page.
    reply = std::move(content).page(page.count(static_cast<int64_t>(chosen.size())));
  });
  // The reply was already written as text row by row, so it is handed over as it is and the
  // function returns null instead of a value.
  call.setReplyText(std::move(reply));
  return nullptr;
}

kit::Value detail(Call& call) {
  const int64_t id = call.integer("doctorId");
  kit::Value row;
  call.store().read([&](Sql& sql) { row = sql.row("SELECT * FROM doctors WHERE id = ?", {id}); });
  // The row stays null when the query finds nothing; the fault is raised after the read has ended.
  if (row.is_null()) throw Fault{kNoDoctor, "no such doctor"};
  return {{"summary", row["summary"]},
          {"image", absoluteURL(call.baseURL(), kit::stringValue(row["image"]))},
          {"jobNo", row["job_no"]},
          {"goodCount", row["good_count"]},
          {"memberCount", row["member_count"]},
          {"name", row["name"]},
          {"specialty", row["specialty"]},
          {"telephone", row["telephone"]}};
}

kit::Value specialtyList(Call& call) {
  const std::string org = call.orgCode(call.optionalMember());
  std::string list;
  call.store().read([&](Sql& sql) {
    // The names are counted first so the list can be given its size: 30 specialties make 30 * 128
    // = 3840 bytes.
    ReplyList names(call,
                    static_cast<size_t>(sql.integer("SELECT COUNT(*) FROM specialties WHERE org_code = ?", {org})) *
                        kSpecialtyBytes);
    sql.eachRow("SELECT name FROM specialties WHERE org_code = ? ORDER BY position, id", {org},
                [&](const kit::Row& row) { return names.add(row.value(0)); });
    list = std::move(names).text();
  });
  call.setReplyText(std::move(list));
  return nullptr;
}

// Serves both the personal doctor and the one applied for, as the two tables share the columns
// account_id and doctor_id. `table` becomes part of the SQL text, so it must be a name fixed in
// the code, as both callers pass, and never a value from a request.
kit::Value doctorOf(Call& call, const char* table) {
  const int64_t member = call.member();
  kit::Value reply;
  call.store().read([&](Sql& sql) {
    kit::Value row = sql.row(
        std::string("SELECT d.* FROM doctors d JOIN ") + table + " t ON t.doctor_id = d.id WHERE t.account_id = ?",
        {member});
    if (!row.is_null()) reply = doctorObject(sql, row, member, call.baseURL());
  });
  // Reached when the member has no row in the table, and also when the row names a doctor who is
  // no longer in doctors, since the join then finds nothing.
  if (reply.is_null()) throw Fault{code::kNoRecord, "no doctor"};
  return reply;
}

kit::Value personalDoctor(Call& call) { return doctorOf(call, "personal_doctors"); }
kit::Value applyingDoctor(Call& call) { return doctorOf(call, "doctor_applications"); }

// The checks and the insert share one write block, and their order decides the answer: an unknown
// doctor first, then an earlier application, then a doctor who takes none.
kit::Value apply(Call& call) {
  const int64_t member = call.member();
  const int64_t doctor = call.integer("doctorId");
  call.store().write([&](Sql& sql) {
    kit::Value row = sql.row("SELECT accepts FROM doctors WHERE id = ?", {doctor});
    if (row.is_null()) refuse("no such doctor");
    // The first count ignores the doctor, so a member has one application pending at a time. The
    // second looks at this doctor only: a member whose personal doctor is 5 may apply to 7, but
    // not to 5 again.
    if (sql.integer("SELECT COUNT(*) FROM doctor_applications WHERE account_id = ?", {member}) ||
        sql.integer("SELECT COUNT(*) FROM personal_doctors WHERE account_id = ? AND doctor_id = ?", {member, doctor}))
      throw Fault{kAlreadyApplied, "already applied"};
    if (!kit::integerValue(row["accepts"])) throw Fault{kNotAccepting, "the doctor takes no applications"};
    sql.exec("INSERT INTO doctor_applications (account_id, doctor_id, applied_at) VALUES (?, ?, ?)",
             {member, doctor, call.nowText()});
  });
  return nullptr;
}

kit::Value cancelApplication(Call& call) {
  const int64_t member = call.member();
  const int64_t doctor = call.integer("doctorId");
  // Withdrawing what is not pending changes nothing and is no failure.
  call.store().write([&](Sql& sql) {
    // Both ids must match, so a request naming another doctor leaves the pending application in
    // place.
    sql.exec("DELETE FROM doctor_applications WHERE account_id = ? AND doctor_id = ?", {member, doctor});
  });
  return nullptr;
}

// `memberId` names the member of a message as the reader may see it.
using MemberName = std::function<std::string(Sql&, int64_t)>;

// The member and the doctor swap places by from_member. For member 7 and doctor 3, a value of 1
// gives sender 7 "mem" and receiver 3 "doc"; 0 gives the reverse. Both ids are written as text.
kit::Value messageObject(Sql& sql, const kit::Value& row, const MemberName& memberName) {
  const bool fromMember = kit::integerValue(row["from_member"]) != 0;
  const kit::Value memberId = memberName(sql, kit::integerValue(row["member_id"]));
  const kit::Value doctorId = kit::stringValue(row["doctor_id"]);
  return {{"senderId", fromMember ? memberId : doctorId},
          {"senderType", fromMember ? "mem" : "doc"},
          {"revicerId", fromMember ? doctorId : memberId},
          {"revicerType", fromMember ? "doc" : "mem"},
          {"createTime", row["create_time"]},
          {"content", row["content"]}};
}

// `where` is joined into the SQL, so callers pass fixed text with a placeholder for each value in
// `args`, in the same order. The reply text is set on the call, and the returned null carries
// nothing.
kit::Value messagePage(Call& call, const std::string& where, const kit::SQLArguments& args, const values::Page& page,
                       const MemberName& memberName) {
  std::string reply;
  call.store().read([&](Sql& sql) {
    const int64_t total = sql.integer("SELECT COUNT(*) FROM messages WHERE " + where, args);
    // The size and then the offset go after the caller's values, matching LIMIT ? OFFSET ? at the
    // end of the query.
    kit::SQLArguments paged = args;
    paged.push_back(page.size);
    paged.push_back(page.offset());
    // The id settles the order of messages with the same create_time; without it, one could show
    // up on two pages or on none.
    const std::string rows = "FROM messages WHERE " + where + " ORDER BY create_time DESC, id DESC LIMIT ? OFFSET ?";
    // Counts the rows of this page alone. With 25 messages, a page size of 10 and offset 20, that
    // is 5 rows, or 5 * 4608 = 23040 bytes.
    ReplyList content(
        call, static_cast<size_t>(sql.integer("SELECT COUNT(*) FROM (SELECT 1 " + rows + ")", paged)) * kMessageBytes);
    for (const kit::Value& row : sql.rows("SELECT * " + rows, paged))
      if (!content.add(messageObject(sql, row, memberName))) break;
    reply = std::move(content).page(page.count(total));
  });
  call.setReplyText(std::move(reply));
  return nullptr;
}

// Returns the id it was given, so a caller can check and keep it in one expression.
int64_t knownDoctor(Call& call, int64_t id) {
  int64_t found = 0;
  call.store().read([&](Sql& sql) { found = sql.integer("SELECT COUNT(*) FROM doctors WHERE id = ?", {id}); });
  if (!found) refuse("no such doctor");
  return id;
}

kit::Value doctorBoard(Call& call) {
  if (call.text("account1Type") != "doc") refuse("account1Type is not doc");
  const int64_t doctor = knownDoctor(call, call.integer("accountId1"));
  // The board is open to every member: others appear under an alias, which
  // the client only compares with its own id; the reader's own messages keep
  // the id the reader sent.
  int64_t reader = 0;
  // The id is optional; without it `reader` stays 0.
  if (const std::string* id = call.find("accountId")) values::parseInteger(*id, reader);
  // Keeps each alias for the length of this request, so a member with several messages on the page
  // is looked up once. The lambda holds it by reference, which works because messagePage()
  // finishes before this function returns.
  std::map<int64_t, std::string> aliases;
  return messagePage(call, "doctor_id = ?", {doctor}, values::page(call.jsonObject("dataJson"), 100),
                     [reader, &aliases](Sql& sql, int64_t member) {
                       if (member == reader) return std::to_string(member);
                       auto [at, fresh] = aliases.try_emplace(member);
                       if (fresh) at->second = memberAlias(sql, member);
                       return at->second;
                     });
}

kit::Value conversation(Call& call) {
  const int64_t member = call.member();
  if (call.text("account1Type") != "mem" || call.text("account2Type") != "doc") refuse("unexpected account types");
  if (call.integer("accountId1") != member) throw Fault{code::kUnknownMember, "another member's conversation"};
  const int64_t doctor = knownDoctor(call, call.integer("accountId2"));
  // Sets the reply before the messages are marked read, so if reading the page throws, they stay
  // unread. The returned null is dropped on purpose.
  messagePage(call, "member_id = ? AND doctor_id = ?", {member, doctor}, values::page(call.jsonObject("dataJson"), 100),
              [](Sql&, int64_t id) { return std::to_string(id); });
  call.store().write([&](Sql& sql) {
    // Marks every unread message from this doctor, including those on pages not fetched yet.
    sql.exec("UPDATE messages SET unread = 0 WHERE member_id = ? AND doctor_id = ? AND from_member = 0 AND unread = 1",
             {member, doctor});
  });
  return nullptr;
}

kit::Value sendMessage(Call& call) {
  const int64_t member = call.member();
  if (call.text("senderType") != "mem" || call.text("revicerType") != "doc") refuse("unexpected account types");
  if (call.integer("senderId") != member) throw Fault{code::kUnknownMember, "sending as another member"};
  const int64_t doctor = knownDoctor(call, call.integer("revicerId"));
  const std::string content = call.text("content");
  // Checked before storing, against the same bound that messagePage() sizes its rows by; a longer
  // message let in here would break that estimate for each later reader.
  values::fitsEscaped(content, kMessageContentBytes, "message");
  call.store().write([&](Sql& sql) {
    sql.exec("INSERT INTO messages (member_id, doctor_id, from_member, content, create_time) VALUES (?, ?, 1, ?, ?)",
             {member, doctor, content, call.nowText()});
  });
  return nullptr;
}

}  // namespace

// Where codes stand beside a function, they are ones its code throws as a Fault: kNoRecord, for
// instance, comes from doctorOf() for both lookups.
void addDoctorOperations(Operations& ops) {
  ops[Api::DoctorList] = directory;
  ops[Api::DoctorDetail] = {detail, {code::kNoDoctor}};
  ops[Api::PersonalDoctor] = {personalDoctor, {code::kNoRecord}};
  ops[Api::ApplyPersonalDoctor] = {apply, {code::kAlreadyApplied, code::kNotAccepting}};
  ops[Api::DoctorMessages] = doctorBoard;
  ops[Api::Conversation] = conversation;
  ops[Api::SendMessage] = sendMessage;
  ops[Api::DoctorSpecialties] = specialtyList;
  ops[Api::ApplyingDoctor] = {applyingDoctor, {code::kNoRecord}};
  ops[Api::CancelDoctorApplication] = cancelApplication;
}

}  // namespace service
