// The application's own calls: newest version (API 5), feedback (23), error
// reports (47) and positions (49 upload, 50 a member's last one).
#include <cmath>
#include <set>

#include "service/Call.h"

namespace service {

namespace {

// Bytes a position may take once escaped as JSON.
constexpr size_t kPositionBytes = 64;

// The caller's version must be present but is not compared; the answer comes from the settings and
// is the same for both build types.
kit::Value newestVersion(Call& call) {
  const std::string type = call.text("type");
  if (type != "iphone" && type != "iphoneShop") refuse("unknown build type");
  call.text("version");
  const Settings& s = call.settings();
  return {{"summary", s.versionSummary}, {"version", s.newestVersion}, {"force", s.forceUpgrade}};
}

kit::Value feedback(Call& call) {
  const int64_t member = call.member();
  const std::string content = call.text("content");
  // Counted in bytes: at three UTF-8 bytes a Chinese character, 4096 hold 1365 of them.
  if (content.size() > 4096) refuse("feedback too long");
  call.store().write([&](Sql& sql) {
    sql.exec("INSERT INTO feedback (account_id, content, received_at) VALUES (?, ?, ?)",
             {member, content, call.nowText()});
  });
  return nullptr;
}

// Stored as the client sent it, the nested postParameter[...] fields folded
// back into one object, without the members that carry passwords or codes.
kit::Value errorReport(Call& call) {
  static const std::set<std::string> secret{"password", "pwd", "loginPwd", "oldPwd", "newPwd", "authCode", "dataJson"};
  kit::Value report = kit::Value::object();
  kit::Value parameters = kit::Value::object();
  int64_t account = 0;
  for (const auto& [name, value] : call.fields()) {
    if (name == "accountId") {
      // A number that does not parse leaves account at 0, and the report is kept without an owner.
      values::parseInteger(value, account);
      continue;
    }
    const std::string prefix = "postParameter[";
    if (name.rfind(prefix, 0) == 0 && name.back() == ']') {
      // The key is what stands between the brackets: postParameter[phone] has 20 characters, less
      // 14 for the prefix and 1 for the bracket, which leaves the 5 of phone.
      std::string key = name.substr(prefix.size(), name.size() - prefix.size() - 1);
      if (!secret.contains(key)) parameters[key] = value;
      continue;
    }
    if (value.size() > 16384) refuse("report field too long");
    report[name] = value;
  }
  // Set after the loop, so the folded object replaces a plain field that came under the same name.
  report["postParameter"] = std::move(parameters);
  const std::string url = report.contains("urlText") ? kit::stringValue(report["urlText"]) : std::string();
  call.store().write([&](Sql& sql) {
    // The account is just what the sender claims. An id without a member is stored as null, so the
    // report still goes in.
    kit::Value owner = account > 0 && sql.integer("SELECT COUNT(*) FROM members WHERE id = ?", {account})
                           ? kit::Value(account)
                           : kit::Value();
    sql.exec("INSERT INTO error_reports (account_id, received_at, url_text, report) VALUES (?, ?, ?, ?)",
             {owner, call.nowText(), url, report.dump()});
  });
  return nullptr;
}

kit::Value uploadPosition(Call& call) {
  const int64_t member = call.member();
  const std::string position = call.text("position");
  const size_t comma = position.find(',');
  if (comma == std::string::npos) refuse("position without a comma");
  // Two numbers, sent back as they came (API 50).
  values::fitsEscaped(position, kPositionBytes, "position");
  char* end = nullptr;
  const std::string lonText = position.substr(0, comma), latText = position.substr(comma + 1);
  const double lon = std::strtod(lonText.c_str(), &end);
  // strtod must have read to the end: 12.5abc stops after 4 of 7 characters and fails. An empty
  // text would pass that test, as end stays at its start, hence the second one.
  const bool lonOK = end == lonText.c_str() + lonText.size() && !lonText.empty();
  const double lat = std::strtod(latText.c_str(), &end);
  const bool latOK = end == latText.c_str() + latText.size() && !latText.empty();
  // strtod also takes inf and nan, which the finite test keeps out.
  if (!lonOK || !latOK || !std::isfinite(lon) || !std::isfinite(lat)) refuse("position is not two numbers");
  // A failed fix arrives as -1,-1: keep the last good position then.
  if (lon == -1 && lat == -1) return nullptr;
  // Longitude comes first: 116.4,39.9 passes, while the swapped 39.9,116.4 is refused since 116.4
  // exceeds 90.
  if (std::fabs(lon) > 180 || std::fabs(lat) > 90) refuse("position out of range");
  call.store().write([&](Sql& sql) {
    sql.exec("UPDATE members SET position = ?, position_time = ? WHERE id = ?", {position, call.nowText(), member});
  });
  return nullptr;
}

kit::Value lastPosition(Call& call) {
  const int64_t member = call.member();
  kit::Value row;
  call.store().read(
      [&](Sql& sql) { row = sql.row("SELECT position, position_time FROM members WHERE id = ?", {member}); });
  // member() confirmed the id in an earlier read, so the row itself may be gone by now.
  if (!row.is_object() || row["position"].is_null()) throw Fault{code::kNoRecord, "no position"};
  return {{"position", row["position"]}, {"time", row["position_time"]}};
}

}  // namespace

void addAppOperations(Operations& ops) {
  ops[Api::NewestVersion] = newestVersion;
  ops[Api::Feedback] = feedback;
  ops[Api::ErrorReport] = errorReport;
  ops[Api::UploadPosition] = uploadPosition;
  ops[Api::LastPosition] = {lastPosition, {code::kNoRecord}};
}

}  // namespace service
