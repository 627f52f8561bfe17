// Memory: what reading a body takes is held in the body budget, so the
// memory of requests stays within what the service admits whatever shape a
// body takes; and a request that meets an allocation failure is answered
// 1000 while the service goes on.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "service/service_test.h"

namespace {

// The program's allocations, counted, and failing where a test asks: once
// armed, the first allocation of at least `failFrom` bytes on a thread the
// test does not run fails, and so does every later one on that thread, as
// where memory has run out. The test's own thread never fails.
std::atomic<uint64_t> armed{0};  // the arming's number; 0 while disarmed
std::atomic<size_t> failFrom{0};
std::atomic<size_t> failures{0};
std::atomic<int64_t> live{0}, peak{0};
thread_local bool exempt = false;
thread_local uint64_t failingSince = 0;

void* allocate(size_t size) noexcept {
  if (const uint64_t arming = armed.load(std::memory_order_relaxed); arming && !exempt) {
    if (failingSince == arming || size >= failFrom.load(std::memory_order_relaxed)) {
      failingSince = arming;
      ++failures;
      return nullptr;
    }
  }
  void* p = std::malloc(size ? size : 1);
  if (p) {
    const int64_t now = live += static_cast<int64_t>(malloc_usable_size(p));
    for (int64_t top = peak.load(); now > top && !peak.compare_exchange_weak(top, now);) {
    }
  }
  return p;
}

void release(void* p) noexcept {
  if (!p) return;
  live -= static_cast<int64_t>(malloc_usable_size(p));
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
    exempt = true;
  }
  void TearDown() override {
    armed = 0;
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
  std::string request(const std::string& dataJson) {
    const std::string form = "accountId=" + demoMemberId() + "&dataType=xy&dataJson=" + dataJson;
    return "POST " + peer().pathOf(Api::SaveRecord) +
           " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Type: application/x-www-form-urlencoded\r\n"
           "Content-Length: " +
           std::to_string(form.size()) + "\r\n\r\n" + form;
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
    // Unescaped: none of the shapes holds a character a form escapes.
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

}  // namespace
