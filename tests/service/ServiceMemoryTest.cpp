// Memory: what reading a body takes is held in the body budget, so the
// memory of requests stays within what the service admits whatever shape a
// body takes; and a request that meets an allocation failure is answered
// 1000 while the service goes on.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <utility>

#include "api/Api.h"
#include "kit/foundation/shared.h"
#include "service/Call.h"
#include "service/FairQueue.h"
#include "service/Throttle.h"
#include "service/service_test.h"

namespace {

// The program's allocations, counted, and failing where a test asks: once
// armed, on a thread the test does not run, the first allocation of at
// least `failFrom` bytes and `failAfter` allocations after it are made, the
// next fails, and so does every later one on that thread of at least
// `stillFrom` bytes, as where memory has run out. The test's own thread
// never fails. `largest` is the largest asked for while armed, `madeHere`
// how many a thread asked for, `failedHere` how many of those failed;
// `liveHere` what a thread holds of what it asked for.
std::atomic<uint64_t> armed{0};  // the arming's number; 0 while disarmed
std::atomic<size_t> failFrom{0}, failAfter{0}, stillFrom{0};
std::atomic<size_t> failures{0}, largest{0};
// Whether, when the first allocation failed, one of `bodySize` bytes or more
// had been made: what taking in a request's body asks for.
std::atomic<size_t> bodySize{SIZE_MAX};
std::atomic<bool> bodyTaken{false}, failedBeforeBody{false};
std::atomic<int64_t> live{0}, peak{0};
thread_local bool exempt = false;
thread_local uint64_t failingSince = 0, largeSince = 0;
thread_local size_t madeSince = 0, madeHere = 0, failedHere = 0;
thread_local int64_t liveHere = 0;

void* allocate(size_t size) noexcept {
  if (const uint64_t arming = armed.load(std::memory_order_relaxed); arming && !exempt) {
    ++madeHere;
    for (size_t top = largest.load(); size > top && !largest.compare_exchange_weak(top, size);) {
    }
    if (size >= bodySize.load(std::memory_order_relaxed)) bodyTaken = true;
    if (failingSince != arming) {
      if (largeSince != arming && size >= failFrom.load(std::memory_order_relaxed)) {
        largeSince = arming;
        madeSince = 0;
      }
      if (largeSince == arming && madeSince++ >= failAfter.load(std::memory_order_relaxed)) {
        failingSince = arming;
        ++failedHere;
        if (failures++ == 0) failedBeforeBody = !bodyTaken;
        return nullptr;
      }
    }
    if (failingSince == arming && size >= stillFrom.load(std::memory_order_relaxed)) {
      ++failedHere;
      ++failures;
      return nullptr;
    }
  }
  void* p = std::malloc(size ? size : 1);
  if (p) {
    liveHere += static_cast<int64_t>(malloc_usable_size(p));
    const int64_t now = live += static_cast<int64_t>(malloc_usable_size(p));
    for (int64_t top = peak.load(); now > top && !peak.compare_exchange_weak(top, now);) {
    }
  }
  return p;
}

void release(void* p) noexcept {
  if (!p) return;
  live -= static_cast<int64_t>(malloc_usable_size(p));
  liveHere -= static_cast<int64_t>(malloc_usable_size(p));
  std::free(p);
}

void* allocateOrThrow(size_t size) {
  if (void* p = allocate(size)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(size_t size) { return allocateOrThrow(size); }
void* operator new[](size_t size) { return allocateOrThrow(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, size_t) noexcept { release(p); }
void operator delete[](void* p, size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

namespace {

using kit::Value;

class ServiceMemoryTest : public kstest::ServiceTest {
 protected:
  void SetUp() override {
    kstest::ServiceTest::SetUp();
    // The client's own threads are not the service's: none runs here.
    kit::resetSharedInstances();
    exempt = true;
  }
  void TearDown() override {
    armed = 0;
    failAfter = 0;
    failFrom = stillFrom = 0;
    bodySize = SIZE_MAX;
    kstest::ServiceTest::TearDown();
  }

  // API 7 with `dataJson` as given: its code.
  std::string saved(const std::string& dataJson) {
    return answerFrom("127.0.0.1", Api::SaveRecord,
                      {{"accountId", demoMemberId()}, {"dataType", "xy"}, {"dataJson", dataJson}}, {})
        .code;
  }
  // The same sent as it is, the request made before: what the sending
  // allocates is not the service's. The reply's code.
  std::string sentAsIs(const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(peer().port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    char reply[4096];
    size_t got = 0;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      for (size_t sent = 0; sent < request.size();) {
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      for (ssize_t n; got < sizeof reply && (n = ::recv(fd, reply + got, sizeof reply - got, 0)) > 0;)
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    const std::string text(reply, got);
    const size_t body = text.find("\r\n\r\n");
    if (body == std::string::npos) return "no reply";
    return kit::stringValue(kit::objectForKey(kit::readJson(text.substr(body + 4)), "code"));
  }
  // A request for `api` with `fields` sent unescaped: none of the values
  // sent holds a character a form escapes.
  std::string request(Api api, const Value& fields) {
    std::string form;
    for (const auto& [name, value] : fields.items())
      form += (form.empty() ? "" : "&") + name + "=" + kit::stringValue(value);
    return "POST " + peer().pathOf(api) +
           " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Type: application/x-www-form-urlencoded\r\n"
           "Content-Length: " +
           std::to_string(form.size()) + "\r\n\r\n" + form;
  }
  std::string request(const std::string& dataJson) {
    return request(Api::SaveRecord, {{"accountId", demoMemberId()}, {"dataType", "xy"}, {"dataJson", dataJson}});
  }
  std::string savedReading() {
    return saved(
        kit::jsonText(Value{{"sbp", "120"}, {"dbp", "80"}, {"pulse", "72"}, {"createTime", "2015-02-10 09:30:00"}}));
  }
};

std::string repeated(const std::string& item, size_t count) {
  std::string text;
  text.reserve(count * (item.size() + 1));
  for (size_t i = 0; i < count; ++i) text += (i ? "," : "") + item;
  return text;
}

// The allocation that fails is the growth of a list being read, after a
// list of 65,536 numbers was read whole: everything the thread allocates
// from then on fails too, letting the values read go among it.
TEST_F(ServiceMemoryTest, ARequestThatRunsOutOfMemoryIsAnswered1000AndTheServiceGoesOn) {
  const std::string record = "{\"read\":[" + repeated("0", 65536) + "],\"growing\":[" + repeated("0", 4 * 65536) + "]}";
  failFrom = 2u << 20;
  failures = 0;
  armed = 1;
  EXPECT_EQ(saved(record), "1000");
  armed = 0;
  EXPECT_GT(failures.load(), 0u) << "no allocation failed";
  EXPECT_EQ(savedReading(), "0") << "the service goes on";
  // Again: the service holds nothing of the failed request.
  failures = 0;
  armed = 2;
  EXPECT_EQ(saved(record), "1000");
  armed = 0;
  EXPECT_EQ(savedReading(), "0");
}

// Every API, sent each JSON field as an object holding a list of 32,768
// numbers beside the fields the API asks for before it: each allocation the
// service makes from the request's first on fails in turn, alone or with
// every later one on its thread as where memory has run out, until the
// request no longer reaches it. Each is answered 1000, unless it failed
// before the request's body was taken in (the connection is then let go
// unanswered), and the service goes on. An API that reads JSON has a row
// here, so none is left out.
TEST_F(ServiceMemoryTest, AnAllocationFailingAnywhereInARequestIsAnswered1000) {
  const std::string me = demoMemberId();
  auto first = [&](const std::string& table) {
    return std::to_string(kit::integerValue(storedRows("SELECT id FROM " + table + " ORDER BY id LIMIT 1")[0]["id"]));
  };
  const std::string doctor = first("doctors"), tile = first("tiles");
  // What each API that reads JSON asks for before it.
  const std::map<Api, Value> jsonApis{
      {Api::SaveRecord, {{"dataType", "xy"}}},
      {Api::RecordList, {{"dataType", "xy"}, {"recordType", "history"}}},
      {Api::Register, {{"phone", "13912340077"}}},
      {Api::ResetPassword, {{"phone", demoAccount()}, {"password", "anewone1"}}},
      {Api::UpdateMemberInfo, Value::object()},
      {Api::UploadQuestionnaireAnswers, Value::object()},
      {Api::EffectList, {{"assessType", "hypertension"}}},
      {Api::KnowledgeTiles, Value::object()},
      {Api::TileArticles, {{"senseId", tile}}},
      {Api::KnowledgeSearch, {{"query", "a"}}},
      {Api::DoctorList, Value::object()},
      {Api::DoctorMessages, {{"account1Type", "doc"}, {"accountId1", doctor}}},
      {Api::Conversation,
       {{"account1Type", "mem"}, {"account2Type", "doc"}, {"accountId1", me}, {"accountId2", doctor}}},
      {Api::SaveReminder, Value::object()},
      {Api::AddReminderCategory, Value::object()},
  };
  const std::string json = R"({"pageSize":10,"currentPage":1,"list":[)" + repeated("0", 32768) + "]}";
  // The list's reading grows past this (16 bytes a number); the body's
  // never does (6).
  constexpr size_t kListRead = 448u << 10;
  // The body is about 200 KB; taking it in asks for at least this at once.
  bodySize = 128u << 10;
  const struct {
    const char* what;
    size_t alsoFrom;  // later allocations this size or more fail too
  } modes[] = {{"one allocation fails", SIZE_MAX}, {"memory runs out", 0}};
  uint64_t arming = 100;
  for (const auto& [api, registered] : service::allOperations()) {
    SCOPED_TRACE(apiNumber(api));
    Value fields{{"accountId", me}, {"dataJson", json}, {"queryJson", json}, {"questionJson", json}};
    const auto row = jsonApis.find(api);
    if (row != jsonApis.end()) fields.update(row->second);
    const std::string sent = request(api, fields);
    largest = 0;
    for (const auto& mode : modes) {
      SCOPED_TRACE(mode.what);
      stillFrom = mode.alsoFrom;
      for (size_t after = 0;; after += after / 8 + 1) {
        failures = 0;
        bodyTaken = failedBeforeBody = false;
        failAfter = after;
        armed = ++arming;
        const std::string code = sentAsIs(sent);
        armed = 0;
        if (failures.load() == 0) break;
        if (!failedBeforeBody) EXPECT_EQ(code, "1000") << "failing after " << after << " allocations";
        else EXPECT_TRUE(code == "1000" || code == "no reply") << code;
        ASSERT_LT(after, 1000000u) << "the request never ends";
      }
      EXPECT_EQ(savedReading(), "0") << "the service goes on";
    }
    if (row != jsonApis.end()) EXPECT_GE(largest.load(), kListRead) << "reads no JSON";
    else EXPECT_LT(largest.load(), kListRead) << "reads JSON: give it a row";
  }
}

// A value of any shape is let go allocating nothing, so where memory has
// run out its teardown cannot fail, whoever holds it.
TEST_F(ServiceMemoryTest, LettingGoOfAValueAllocatesNothing) {
  std::string deep = "1";
  for (int level = 1; level < kit::kMaxJsonDepth; ++level)
    deep = (level % 2 ? "[0," : "{\"a\":0,\"b\":") + deep + (level % 2 ? "]" : "}");
  const struct {
    const char* shape;
    Value value;
  } rows[] = {
      {"a list of numbers", kit::readJson("[" + repeated("0", 1000) + "]")},
      {"an object of texts", Value{{"a", std::string(100, 'a')}, {"b", "b"}, {"c", ""}}},
      {"lists and objects nested as deep as read", kit::readJson(deep)},
      {"rows as the store gives them",
       Value::array({Value{{"id", 1}, {"data", Value::array({1, "x"})}}, Value::object()})},
  };
  uint64_t arming = 1000;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.shape);
    ASSERT_FALSE(row.value.is_discarded());
    Value held = row.value, assigned = row.value;
    madeHere = 0;
    exempt = false;
    failAfter = SIZE_MAX;
    armed = ++arming;
    { const Value gone = std::move(held); }
    assigned = nullptr;
    armed = 0;
    exempt = true;
    EXPECT_EQ(madeHere, 0u);
  }
}

// An object made from pairs where memory runs out at each point in turn
// keeps nothing of what it made.
TEST_F(ServiceMemoryTest, AnObjectMadeFromPairsThatRunsOutOfMemoryKeepsNothing) {
  const std::string text(100, 'a');
  uint64_t arming = 2000;
  for (size_t after = 0;; ++after) {
    ASSERT_LT(after, 1000u);
    const int64_t before = liveHere;
    bool thrown = false;
    failedHere = 0;
    failAfter = after;
    exempt = false;
    armed = ++arming;
    try {
      const Value made{{"a", text}, {"b", Value::array({text, text})}, {"c", {{"d", text}}}};
    } catch (const std::bad_alloc&) {
      thrown = true;
    }
    armed = 0;
    exempt = true;
    EXPECT_EQ(thrown, failedHere > 0) << "failing after " << after;
    EXPECT_EQ(liveHere, before) << "failing after " << after;
    if (failedHere == 0) break;
  }
}

// Each row a field of 2 MB in a shape that costs its reader most, beside
// a text of the same bytes: with a body budget of 16 MB the request's
// memory stays within twice the budget, whether it is read or refused.
TEST_F(ServiceMemoryTest, ReadingABodyTakesNoMoreMemoryThanTheBudgetAdmits) {
  constexpr size_t kBudget = 16u << 20, kField = 2u << 20;
  harness().settings.bodyBudgetBytes = kBudget;
  restartService();
  exempt = true;
  auto list = [&](const std::string& item) { return "[" + repeated(item, kField / (item.size() + 1)) + "]"; };
  // 500 levels with an empty list beside each, repeated to the field's size.
  auto deepWithSiblings = [&] {
    std::string one;
    for (int level = 0; level < 500; ++level) one += "[[],";
    one += "[]" + std::string(500, ']');
    return list(one);
  };
  const struct {
    const char* shape;
    std::string field;
  } rows[] = {
      {"empty lists", list("[]")},
      {"empty objects", list("{}")},
      {"empty texts", list("\"\"")},
      {"numbers", list("0")},
      {"lists nested deep", deepWithSiblings()},
      {"one text", "[\"" + std::string(kField, 'a') + "\"]"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.shape);
    const std::string sent = request("{\"sbp\":" + row.field + "}");
    const int64_t before = live.load();
    peak = before;
    const std::string code = sentAsIs(sent);
    EXPECT_NE(code, "no reply");
    EXPECT_LE(peak.load() - before, static_cast<int64_t>(2 * kBudget)) << code;
    EXPECT_EQ(peer().replyBytesHeld(), 0u);
  }
  EXPECT_EQ(savedReading(), "0");
}

// A field whose reading alone would take more than the whole body budget
// is refused 1001, a record's as any. Beside another client's upload still
// arriving it takes what its own client's share allows and room that is
// free, never the upload's: the upload goes on and is answered.
TEST_F(ServiceMemoryTest, AReadCostingMoreThanTheBudgetIsRefusedAndLeavesAnotherClientsUploadGoingOn) {
  harness().settings.bodyBudgetBytes = 16u << 20;
  restartService();
  exempt = true;
  const std::string costly = request("{\"sbp\":[" + repeated("[]", 1u << 20) + "]}");
  EXPECT_EQ(sentAsIs(costly), "1001");

  // A reading padded with blanks, half of it sent from another address.
  const std::string upload = request(
      kit::jsonText(Value{{"sbp", "120"}, {"dbp", "80"}, {"pulse", "72"}, {"createTime", "2015-02-10 09:30:00"}}) +
      std::string(2u << 20, '+'));
  const size_t half = upload.size() / 2;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(0x7f000002);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  addr.sin_port = htons(static_cast<uint16_t>(peer().port()));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const timeval wait{60, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  ASSERT_EQ(::send(fd, upload.data(), half, MSG_NOSIGNAL), static_cast<ssize_t>(half));
  // The service holds what arrived of it.
  const size_t sent = half - upload.find("\r\n\r\n") - 4;
  for (int i = 0; i < 20000 && peer().bodyBytesHeld() < sent; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_GE(peer().bodyBytesHeld(), sent);

  const std::string refused = sentAsIs(costly);
  EXPECT_TRUE(refused == "1000" || refused == "1001") << refused;
  ASSERT_EQ(::send(fd, upload.data() + half, upload.size() - half, MSG_NOSIGNAL),
            static_cast<ssize_t>(upload.size() - half));
  std::string reply;
  char chunk[4096];
  for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) reply.append(chunk, static_cast<size_t>(n));
  ::close(fd);
  const size_t body = reply.find("\r\n\r\n");
  ASSERT_NE(body, std::string::npos) << "the upload was not answered";
  EXPECT_EQ(kit::stringValue(kit::objectForKey(kit::readJson(reply.substr(body + 4)), "code")), "0") << reply;
}

// Runs `step` on this thread with every allocation failing, as where
// memory has run out: whether one failed.
bool withMemoryOut(const std::function<void()>& step) {
  const bool wasExempt = std::exchange(exempt, false);
  failFrom = stillFrom = 0;
  failAfter = 0;
  failures = 0;
  armed = 1000000;
  try {
    step();
  } catch (const std::bad_alloc&) {
  }
  armed = 0;
  exempt = wasExempt;
  return failures.load() > 0;
}

// A password check finished where memory has run out is no longer under
// way: the checks it held back begin as before.
TEST(ServiceUnwindingTest, APasswordCheckFinishedWithoutMemoryIsNoLongerUnderWay) {
  using service::Throttle;
  const Throttle::Limits limits{1, 10, 1, 60, 3600, 16};
  const std::string account = "13912340077", client = "127.0.0.1", device(40, 'd');
  const std::time_t now = 1000000;
  const struct {
    const char* from;
    std::string device;
    std::function<bool(Throttle&)> begins;
  } rows[] = {
      // The device's one free check begins as the device's again.
      {"a device signed in on", device,
       [&](Throttle& t) {
         Throttle::Place p;
         return t.begin(client, account, device, now, limits, p) == Throttle::Gate::open && p.asDevice;
       }},
      // The address's free check and one more at once both begin.
      {"an address", "",
       [&](Throttle& t) {
         Throttle::Place p, q;
         return t.begin(client, account, {}, now, limits, p) == Throttle::Gate::open &&
                t.begin(client, account, {}, now, limits, q) == Throttle::Gate::open;
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.from);
    Throttle throttle;
    Throttle::Place place;
    ASSERT_EQ(throttle.begin(client, account, row.device, now, limits, place), Throttle::Gate::open);
    withMemoryOut([&] { throttle.finish(account, row.device, now, true, limits, place); });
    EXPECT_TRUE(row.begins(throttle));
  }
}

// A newcomer that takes the place of a waiting job in a full queue, where
// queuing it runs out of memory: the job it would have replaced is still
// served or refused, never dropped. Walked over the lane's places in its
// blocks of memory, so that one queuing needs a new block.
TEST(ServiceUnwindingTest, AJobMadeWayForWhereQueuingRanOutOfMemoryIsStillServedOrRefused) {
  size_t struck = 0;
  for (int before = 0; before < 16; ++before) {
    SCOPED_TRACE(before);
    std::mutex mutex;
    std::condition_variable changed;
    int done = 0, outcomes = 0;
    bool started = false, open = false;
    const auto until = [&](const std::function<bool()>& ready) {
      std::unique_lock lock(mutex);
      return changed.wait_for(lock, std::chrono::seconds(60), ready);
    };
    {
      service::FairQueue queue(1, 1);
      for (int i = 0; i < before; ++i) {
        ASSERT_TRUE(queue.submit(
            "first",
            [&] {
              std::lock_guard lock(mutex);
              ++done;
              changed.notify_all();
            },
            [] {}));
        ASSERT_TRUE(until([&] { return done == i + 1; }));
      }
      ASSERT_TRUE(queue.submit(
          "first",
          [&] {
            std::unique_lock lock(mutex);
            started = true;
            changed.notify_all();
            changed.wait(lock, [&] { return open; });
          },
          [] {}));
      ASSERT_TRUE(until([&] { return started; }));
      const auto outcome = [&] {
        std::lock_guard lock(mutex);
        ++outcomes;
      };
      ASSERT_TRUE(queue.submit("waiting", outcome, outcome));
      // Served before it: the key was served longer ago.
      struck += withMemoryOut([&] {
        queue.submit(
            "first", [] {}, [] {});
      });
      {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
      }
      queue.shutdown();
    }
    EXPECT_EQ(outcomes, 1) << "the job made way for was neither served nor refused";
  }
  EXPECT_GT(struck, 0u) << "no queuing needed memory";
}

}  // namespace
