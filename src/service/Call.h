#pragma once
// One request as the operations see it: the posted form fields with typed
// readers that refuse bad input, the member named by accountId, the store and
// the clock. An operation answers the reply's dataJson or throws a Fault,
// which becomes the business error envelope.
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/Api.h"
#include "kit/foundation/value.h"
#include "service/Codes.h"
#include "service/DeviceCookies.h"
#include "service/ReplyBudget.h"
#include "service/Settings.h"
#include "service/Store.h"
#include "service/Throttle.h"

namespace service {

// A refusal: `code` goes to the client; `detail` only to the service's log.
struct Fault {
  std::string code;
  std::string detail;
};

// A JSON field nested deeper than kit reads: refused like any field that is
// not JSON, and told apart where a call refuses it before anything else.
struct TooDeep : Fault {};
// A request whose reading alone would take more memory than the service
// gives all requests: refused (1001) whatever field was being read.
struct TooCostly : Fault {};

[[noreturn]] inline void refuse(std::string detail) { throw Fault{code::kBadRequest, std::move(detail)}; }

using Fields = std::vector<std::pair<std::string, std::string>>;

class Call {
 public:
  Call(const Settings& settings, Store& store, Throttle& throttle, ReplyBudget& replies, Fields fields,
       std::string baseURL, std::string client)
      : settings_(settings),
        store_(store),
        throttle_(throttle),
        replies_(replies),
        fields_(std::move(fields)),
        baseURL_(std::move(baseURL)),
        client_(std::move(client)) {}

  const Settings& settings() const { return settings_; }
  Store& store() { return store_; }
  Throttle& throttle() { return throttle_; }
  // The memory of the replies being made and written, shared by all.
  ReplyBudget& replies() { return replies_; }
  // The address the request came from.
  const std::string& client() const { return client_; }
  const Fields& fields() const { return fields_; }
  // "http://host:port" as the client reached the service, for addresses in replies.
  const std::string& baseURL() const { return baseURL_; }
  // The request's cookies (its Cookie header) and the service's device
  // cookies: the device a check comes from, and a new one for a member
  // signed in.
  void setDevices(const DeviceCookies* devices, std::string cookies) {
    devices_ = devices;
    cookies_ = std::move(cookies);
  }
  // The id of the device the request's cookie names for `account` under
  // its password hash; empty when none.
  std::string deviceFor(const std::string& account, const std::string& passwordHash) const {
    return devices_ ? devices_->deviceOf(cookies_, account, passwordHash) : std::string();
  }
  // Gives the client a device cookie for `account` under its password hash
  // with a successful reply: for the device `device` when given.
  void giveDevice(const std::string& account, const std::string& passwordHash, const std::string& device = {}) {
    if (std::string cookie = devices_ ? devices_->issue(account, passwordHash, device) : std::string(); !cookie.empty())
      replyHeaders_.emplace_back("Set-Cookie", std::move(cookie));
  }
  const std::vector<std::pair<std::string, std::string>>& replyHeaders() const { return replyHeaders_; }
  // Whether the client has closed its connection while its request waits.
  void setClientLeft(std::function<bool()> left) { left_ = std::move(left); }
  bool clientLeft() const { return left_ && left_(); }

  const std::string* find(std::string_view name) const;
  bool has(std::string_view name) const { return find(name) != nullptr; }
  // A field that must be present and not blank.
  std::string text(std::string_view name) const;
  std::string optionalText(std::string_view name) const;
  // A field holding a decimal integer (optional sign, nothing else).
  int64_t integer(std::string_view name) const;
  // A field holding JSON text; TooDeep past kit's nesting bound. What the
  // value read takes in memory is asked of `spend` as it grows (setMemory),
  // which refuses by throwing.
  kit::Value json(std::string_view name) const;
  void setMemory(kit::JsonMemory spend) { memory_ = std::move(spend); }
  kit::Value jsonObject(std::string_view name) const;

  // The member named by accountId; Fault 1002 when there is none.
  int64_t member();
  // The accountId as given, checked for its form only (Fault 1002): for a
  // call that checks the member itself with confirmMember.
  int64_t claimedMember() const;
  // The same for calls that also serve visitors: 0 when no accountId is given.
  int64_t optionalMember();
  // The organisation a call asks about: its orgCode field, else the member's,
  // else the service's own.
  std::string orgCode(int64_t member);

  std::time_t now() const { return settings_.now(); }
  std::string nowText() const;  // "yyyy-MM-dd HH:mm:ss", local time
  std::string today() const;    // "yyyy-MM-dd"

  // Members of the reply's envelope beside result, code and dataJson, sent
  // with a successful reply only.
  void setReplyMember(const std::string& key, kit::Value value) { replyMembers_[key] = std::move(value); }
  const kit::Value& replyMembers() const { return replyMembers_; }
  // A successful reply's dataJson as JSON text already written, in place of
  // what the operation answers: stored JSON goes out without being read and
  // written again.
  void setReplyText(std::string json) { replyText_ = std::move(json); }
  std::optional<std::string> takeReplyText() { return std::exchange(replyText_, std::nullopt); }
  // Room in the reply budget for `bytes` more of the reply, taken before
  // they are built: without room the request is parked (NoRoom) and made
  // again when room comes back. Only a request that has done nothing yet
  // may be parked: a later step takes its room `anyway`.
  void replyRoom(size_t bytes, bool anyway = false);
  // More room for a reply already begun: false when the budget holds none
  // (taken regardless when `anyway`).
  bool moreReplyRoom(size_t bytes, bool anyway);
  // The room this reply has taken.
  size_t replyRoomTaken() const { return roomTaken_; }

 private:
  const Settings& settings_;
  Store& store_;
  Throttle& throttle_;
  ReplyBudget& replies_;
  Fields fields_;
  std::string baseURL_;
  std::string client_;
  const DeviceCookies* devices_ = nullptr;
  std::string cookies_;
  std::vector<std::pair<std::string, std::string>> replyHeaders_;
  std::function<bool()> left_;
  kit::JsonMemory memory_;
  int64_t member_ = 0;
  kit::Value replyMembers_ = kit::Value::object();
  std::optional<std::string> replyText_;
  size_t roomTaken_ = 0;
};

// A reply's list written as JSON text item by item into room taken from the
// reply budget: room for `expected` bytes of items before the first, more
// for an item past it. Where the budget holds no more the list ends before
// that item (its first item is always in): cut() tells. Until it is
// written out a reply is held twice (its text and what is written of it),
// and counted so.
class ReplyList {
 public:
  ReplyList(Call& call, size_t expected, bool anyway = false);
  // How many rows `query` (with its LIMIT and OFFSET) names, unread: what a
  // list of them takes room for before they are read.
  static size_t rowsOf(Sql& sql, const std::string& query, const kit::SQLArguments& args);
  // False when the list was cut before `item`: nothing more goes in.
  bool add(const kit::Value& item);
  bool cut() const { return cut_; }
  size_t size() const { return count_; }
  // The list's text, "[...]".
  std::string text() &&;
  // The reply {"pageNum": pages, "content": list} as the paged lists send it.
  std::string page(int64_t pages) &&;

 private:
  Call& call_;
  std::string text_ = "[";
  size_t room_ = 0, count_ = 0;
  bool cut_ = false;
};

using Operation = std::function<kit::Value(Call&)>;
// An operation and the refusal codes it answers with beside those of any
// API (Codes.h): each needs a text in its API's entry of the API map.
struct Registered {
  Registered() = default;
  Registered(kit::Value (*run)(Call&), std::vector<std::string_view> codes = {}) : run(run), codes(std::move(codes)) {}
  Operation run;
  std::vector<std::string_view> codes;
};
using Operations = std::map<Api, Registered>;

// Every operation the service serves.
Operations allOperations();
// Registration of each area's operations.
void addAccountOperations(Operations& ops);
void addRecordOperations(Operations& ops);
void addAppOperations(Operations& ops);
void addDoctorOperations(Operations& ops);
void addContentOperations(Operations& ops);
void addManagementOperations(Operations& ops);
void addReminderOperations(Operations& ops);
// The operations that work out a password hash, slow by design.
const std::vector<Api>& passwordOperations();

// A record of `type` ("xy", "tw", ...) checked and assessed, as stored.
struct RecordRow {
  std::string type, subType, createTime, body, result, level, advice;
};
// Fault 3001 when the record is malformed.
RecordRow assessRecord(const std::string& type, kit::Value record);
// Stores an assessed record for `member`: the new record's id.
int64_t insertRecord(Sql& sql, int64_t member, const RecordRow& row);
// Both in one: saves one record with its advice.
int64_t saveRecord(Sql& sql, int64_t member, const std::string& type, kit::Value record);

// The member check on a connection the caller holds (inside a write, its own
// transaction): Fault 1002 unless `member` is a member who is not disabled.
void confirmMember(Sql& sql, int64_t member);

// JSON text the store holds, read to be sent `levels` below the top of a
// reply (the envelope is one level, its dataJson two): discarded when it is
// not JSON or nests deeper than the client reads at that place.
kit::Value readStored(std::string_view text, int levels);

// Shared readers of values inside a dataJson object.
namespace values {
// A member holding text, or a number given as text; Fault 1001 otherwise.
std::string text(const kit::Value& object, std::string_view key, bool required = true);
// A member holding a number or a numeric text.
double number(const kit::Value& object, std::string_view key);
// A member holding a whole number (or its text); Fault 1001 otherwise.
int64_t integer(const kit::Value& object, std::string_view key);
// True when `text` is a decimal integer that fits int64.
bool parseInteger(std::string_view text, int64_t& out);
// The non-empty items of a comma-separated text, as sent; Fault 1001 past
// `limit` of them, before the rest is read.
std::vector<std::string_view> items(std::string_view text, size_t limit);
// The bytes of `text` as a reply writes it (escaped, bad UTF-8 replaced):
// what a stored text costs every reply that sends it.
size_t escapedSize(std::string_view text);
// Fault 1001 (`what` in the log) when `text` written in a reply would take
// more than `limit` bytes.
void fitsEscaped(std::string_view text, size_t limit, std::string_view what);
// A plain form field holding a positive whole number.
int64_t pageNumber(const Call& call, std::string_view name, int64_t max);
bool isDate(std::string_view text);      // yyyy-MM-dd, a real day
bool isDateTime(std::string_view text);  // yyyy-MM-dd HH:mm:ss
// The local day of a time, and back (midnight of a day).
std::string dayText(std::time_t t);
std::string timeText(std::time_t t);
// A number with `digits` decimals ("36.50").
std::string fixed(double v, int digits);
// A given value as it is graded: to `digits` decimals, or more where those
// would not give it back ("22.96" at one decimal).
std::string shown(double v, int digits);
bool parseDay(std::string_view day, std::time_t& out);
// {pageSize, currentPage} from a JSON object, bounded; Fault 1001 when absent.
struct Page {
  int64_t size;
  int64_t number;
  int64_t offset() const { return size * (number - 1); }
  int64_t count(int64_t total) const { return total == 0 ? 0 : (total + size - 1) / size; }
};
Page page(const kit::Value& object, int64_t maxSize = 5000);
}  // namespace values

}  // namespace service
