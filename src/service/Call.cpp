/*
 * Reads and checks a request's fields, settles which member it speaks for, and writes list replies
 * within a bounded amount of room. Handlers ask for fields by name, and a missing or malformed one
 * ends in refuse or a Fault. A list reserves room through its Call when it is made and asks for
 * more as items are added, while the Call sums what it took in roomTaken_. The values functions do
 * the same checking for members of JSON objects, and format times and numbers.
 */
#include "service/Call.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace service {

namespace {

bool blank(std::string_view s) { return s.find_first_not_of(" \t\r\n") == std::string_view::npos; }

}  // namespace

// When a name was sent twice the first one counts. The pointer leads into fields_, so it lasts no
// longer than that entry.
const std::string* Call::find(std::string_view name) const {
  for (const auto& [n, v] : fields_)
    if (n == name) return &v;
  return nullptr;
}

// A field of nothing but whitespace counts as missing; otherwise the text comes back untrimmed.
// Where blank is a legal value, use optionalText.
std::string Call::text(std::string_view name) const {
  const std::string* v = find(name);
  if (!v || blank(*v)) refuse("missing field " + std::string(name));
  return *v;
}

std::string Call::optionalText(std::string_view name) const {
  const std::string* v = find(name);
  return v ? *v : std::string();
}

int64_t Call::integer(std::string_view name) const {
  int64_t n = 0;
  if (!values::parseInteger(text(name), n)) refuse("field " + std::string(name) + " is not an integer");
  return n;
}

kit::Value Call::json(std::string_view name) const {
  kit::JsonFault fault;
  bool refused = false;
  kit::Value v = kit::readJson(text(name), memory_, &fault, kit::kMaxJsonDepth, &refused);
  // Three failures are kept apart: too deep a nesting has its own exception, a lack of memory is a
  // runtime_error and not the client's bad request, and what remains is text that is not JSON.
  if (fault.tooDeep) throw TooDeep{{code::kBadRequest, "field " + std::string(name) + " nests too deep"}};
  if (refused) throw std::runtime_error("no memory to read field " + std::string(name));
  if (v.is_discarded()) refuse("field " + std::string(name) + " is not JSON");
  return v;
}

// The depth limit shrinks by `levels`, so the value can be placed that many levels down in a reply
// and the whole stays within kMaxJsonDepth.
kit::Value readStored(std::string_view text, int levels) {
  return kit::readJson(text, nullptr, kit::kMaxJsonDepth - levels);
}

kit::Value Call::jsonObject(std::string_view name) const {
  kit::Value v = json(name);
  if (!v.is_object()) refuse("field " + std::string(name) + " is not a JSON object");
  return v;
}

// Parses the id without looking it up; confirmMember does that. Ids below 1 are refused, which
// leaves 0 free to mean "no member".
int64_t Call::claimedMember() const {
  const std::string* id = find("accountId");
  int64_t n = 0;
  if (!id || !values::parseInteger(*id, n) || n <= 0) throw Fault{code::kUnknownMember, "no accountId"};
  return n;
}

// A disabled member is answered just like one that does not exist.
void confirmMember(Sql& sql, int64_t member) {
  if (sql.integer("SELECT COUNT(*) FROM members WHERE id = ? AND disabled = 0", {member}) == 0)
    throw Fault{code::kUnknownMember, "unknown accountId"};
}

int64_t Call::member() {
  if (member_) return member_;
  const int64_t n = claimedMember();
  store_.read([&](Sql& sql) { confirmMember(sql, n); });
  // Set after confirmMember has let the id through, so a refused id is never remembered; later
  // calls skip the store.
  member_ = n;
  return n;
}

// Gives 0 when the id is absent or empty; an id that is sent but wrong still throws.
int64_t Call::optionalMember() {
  const std::string* id = find("accountId");
  return id && !id->empty() ? member() : 0;
}

// The request's own code comes first, then the member's, then the one in the settings. Member 0
// skips the lookup.
std::string Call::orgCode(int64_t member) {
  std::string org = optionalText("orgCode");
  if (org.empty() && member)
    store_.read([&](Sql& sql) {
      org = kit::stringValue(sql.row("SELECT org_code FROM members WHERE id = ?", {member})["org_code"]);
    });
  return org.empty() ? settings_.orgCode : org;
}

void Call::replyRoom(size_t bytes, bool anyway) {
  if (anyway) replies_.take(bytes, true);
  else if (!replies_.begin(bytes)) throw NoRoom{};
  // Reached once the room is granted: NoRoom leaves the sum as it was.
  roomTaken_ += bytes;
}

bool Call::moreReplyRoom(size_t bytes, bool anyway) {
  if (!replies_.take(bytes, anyway)) return false;
  roomTaken_ += bytes;
  return true;
}

namespace {
// What is written around a list's items (the envelope, the page number).
constexpr size_t kListFrame = 512;
}  // namespace

// The query becomes a subquery, so it must be a whole SELECT without a closing semicolon.
size_t ReplyList::rowsOf(Sql& sql, const std::string& query, const kit::SQLArguments& args) {
  return static_cast<size_t>(sql.integer("SELECT COUNT(*) FROM (" + query + ")", args));
}

// Room is counted at twice the text: 1000 expected bytes reserve 2 * (1000 + 512) = 3024.
ReplyList::ReplyList(Call& call, size_t expected, bool anyway) : call_(call), room_(2 * (expected + kListFrame)) {
  call.replyRoom(room_, anyway);
  text_.reserve(expected + kListFrame);
}

bool ReplyList::add(const kit::Value& item) {
  // Once one item was turned away, later ones are too, even if smaller, so the list has no gaps.
  if (cut_) return false;
  const std::string written = kit::jsonText(item);
  // With 3000 bytes written, a 200-byte item needs 2 * (3000 + 1 + 200 + 512) = 7426; if room_ is
  // 7000, 426 more are asked for. The first item is taken anyway, so a short supply of room cannot
  // turn it away.
  const size_t used = 2 * (text_.size() + 1 + written.size() + kListFrame);
  if (used > room_) {
    if (!call_.moreReplyRoom(used - room_, count_ == 0)) {
      cut_ = true;
      return false;
    }
    room_ = used;
  }
  if (count_++ > 0) text_ += ',';
  text_ += written;
  return true;
}

std::string ReplyList::text() && {
  text_ += ']';
  return std::move(text_);
}

std::string ReplyList::page(int64_t pages) && {
  // Closes the list and the object around it, whose opening is put in front below.
  text_ += "]}";
  // Wrapped where it lies: the list is not copied.
  text_.insert(0, "{\"pageNum\":" + std::to_string(pages) + ",\"content\":");
  return std::move(text_);
}

std::string Call::nowText() const { return values::timeText(now()); }
std::string Call::today() const { return values::dayText(now()); }

namespace values {

// At most 18 digits pass, with or without a sign, so n stays below 10^18 and cannot overflow. On
// failure `out` is untouched, and callers rely on the value they set before.
bool parseInteger(std::string_view text, int64_t& out) {
  if (text.empty() || text.size() > 19 || (text.size() == 19 && text[0] != '-' && text[0] != '+')) return false;
  size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
  if (i == text.size()) return false;
  int64_t n = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    n = n * 10 + (text[i] - '0');
  }
  out = text[0] == '-' ? -n : n;
  return true;
}

// Empty parts are skipped: "a,,b," gives a and b. The views point into `text`, which must outlive
// them.
std::vector<std::string_view> items(std::string_view text, size_t limit) {
  std::vector<std::string_view> out;
  for (size_t start = 0; start < text.size();) {
    const size_t end = std::min(text.find(',', start), text.size());
    if (end > start) {
      if (out.size() == limit) refuse("a list of more than " + std::to_string(limit) + " items");
      out.push_back(text.substr(start, end - start));
    }
    start = end + 1;
  }
  return out;
}

// Null counts as missing, and a number is accepted as its text; other kinds are refused even when
// the member is optional.
std::string text(const kit::Value& object, std::string_view key, bool required) {
  const kit::Value* v = kit::find(object, key);
  if (!v || v->is_null()) {
    if (required) refuse("missing member " + std::string(key));
    return {};
  }
  if (v->is_string()) return v->get<std::string>();
  if (v->is_number()) return kit::stringValue(*v);
  refuse("member " + std::string(key) + " is not text");
}

double number(const kit::Value& object, std::string_view key) {
  const kit::Value* v = kit::find(object, key);
  if (v && v->is_number()) {
    double d = v->get<double>();
    if (std::isfinite(d)) return d;
  }
  if (v && v->is_string()) {
    const std::string& s = v->get_ref<const std::string&>();
    char* end = nullptr;
    double d = std::strtod(s.c_str(), &end);
    // Keeps out forms strtod would take but a decimal number does not use: 0x10, 1p3, nan and inf.
    // 1e999 overflows to infinity and fails the finite test.
    if (!s.empty() && end == s.c_str() + s.size() && std::isfinite(d) && s.find_first_of("xXpPnN") == std::string::npos)
      return d;
  }
  refuse("member " + std::string(key) + " is not a number");
}

int64_t integer(const kit::Value& object, std::string_view key) {
  const kit::Value* v = kit::find(object, key);
  int64_t n = 0;
  if (v && v->is_number_integer()) return v->get<int64_t>();
  if (v && v->is_string() && parseInteger(v->get_ref<const std::string&>(), n)) return n;
  refuse("member " + std::string(key) + " is not an integer");
}

bool parseDay(std::string_view day, std::time_t& out) {
  if (day.size() != 10 || day[4] != '-' || day[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (day[i] < '0' || day[i] > '9') return false;
  std::tm tm{};
  tm.tm_year = std::stoi(std::string(day.substr(0, 4))) - 1900;
  tm.tm_mon = std::stoi(std::string(day.substr(5, 2))) - 1;
  tm.tm_mday = std::stoi(std::string(day.substr(8, 2)));
  tm.tm_hour = 12;  // noon: a whole day away from any daylight-saving edge
  tm.tm_isdst = -1;
  // mktime rewrites tm, turning 2023-02-30 into 2023-03-02. The parts are kept to compare, so such
  // a day is refused.
  const int year = tm.tm_year, month = tm.tm_mon, mday = tm.tm_mday;
  std::time_t t = std::mktime(&tm);
  if (t == -1 || tm.tm_year != year || tm.tm_mon != month || tm.tm_mday != mday) return false;
  out = t - 12 * 3600;
  return true;
}

bool isDate(std::string_view text) {
  std::time_t t;
  return parseDay(text, t);
}

bool isDateTime(std::string_view text) {
  // The length is tested first, so the fixed positions below exist, and the digits before stoi,
  // which would throw on other text.
  if (text.size() != 19 || text[10] != ' ' || !isDate(text.substr(0, 10))) return false;
  if (text[13] != ':' || text[16] != ':') return false;
  for (size_t i : {11, 12, 14, 15, 17, 18})
    if (text[i] < '0' || text[i] > '9') return false;
  return std::stoi(std::string(text.substr(11, 2))) < 24 && std::stoi(std::string(text.substr(14, 2))) < 60 &&
         std::stoi(std::string(text.substr(17, 2))) < 60;
}

namespace {
std::string localText(std::time_t t, const char* format) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}
}  // namespace

std::string dayText(std::time_t t) { return localText(t, "%Y-%m-%d"); }
std::string timeText(std::time_t t) { return localText(t, "%Y-%m-%d %H:%M:%S"); }

std::string fixed(double v, int digits) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.*f", digits, v);
  return buf;
}

// Less the two quotes around the text: a"b is written in 6 bytes with its quotes and the
// backslash, which gives 4.
size_t escapedSize(std::string_view text) { return kit::jsonText(kit::Value(std::string(text))).size() - 2; }

void fitsEscaped(std::string_view text, size_t limit, std::string_view what) {
  // Writing never shortens a text: one longer than the limit is not copied.
  if (text.size() > limit || escapedSize(text) > limit) refuse(std::string(what) + " too long");
}

// Adds decimals until the text reads back as the same double: 0.125 with 2 digits fails at two and
// comes out as 0.125, while 2.5 gives 2.50.
std::string shown(double v, int digits) {
  for (int d = digits; d < 17; ++d)
    if (std::string text = fixed(v, d); std::strtod(text.c_str(), nullptr) == v) return text;
  return fixed(v, 17);
}

int64_t pageNumber(const Call& call, std::string_view name, int64_t max) {
  const int64_t n = call.integer(name);
  if (n < 1 || n > max) refuse(std::string(name) + " out of range");
  return n;
}

Page page(const kit::Value& object, int64_t maxSize) {
  // Braced initialisers run in order, so an object lacking both members is refused for pageSize.
  Page p{integer(object, "pageSize"), integer(object, "currentPage")};
  if (p.size < 1 || p.size > maxSize) refuse("pageSize out of range");
  if (p.number < 1 || p.number > 1000000) refuse("currentPage out of range");
  return p;
}

}  // namespace values

}  // namespace service
