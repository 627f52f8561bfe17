// Eight clients posting and reading records at once: every write lands and
// no request fails. Writes committed together keep their failures apart.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <thread>

#include "service/Store.h"
#include "service/service_test.h"
#include "support/loopback_client.h"

namespace {

using kit::Value;

class ServiceConcurrencyTest : public kstest::ServiceTest {};

TEST_F(ServiceConcurrencyTest, EightClientsPostingAndReadingLoseNoWriteAndGetNoError) {
  constexpr int kClients = 8, kRecords = 40;
  const int64_t before =
      kit::integerValue(storedRows("SELECT COUNT(*) AS n FROM records WHERE data_type = 'tw'")[0]["n"]);
  std::atomic<int> failures{0};
  const std::string me = demoMemberId();
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c)
    clients.emplace_back([&, c] {
      httplib::Client client = kstest::loopbackClient(peer().port());
      client.set_keep_alive(true);
      for (int i = 0; i < kRecords; ++i) {
        char time[32];
        std::snprintf(time, sizeof time, "2015-01-%02d %02d:%02d:00", c + 1, i / 60, i % 60);
        const Value record{{"temperature", "36.6"}, {"temperatureUnit", "℃"}, {"createTime", time}};
        httplib::Params save{{"accountId", me}, {"dataType", "tw"}, {"dataJson", kit::jsonText(record)}};
        auto saved = client.Post("/health/record/save", save);
        if (!saved || saved->status != 200 || !Value::parse(saved->body, nullptr, false).value("result", false))
          ++failures;
        httplib::Params list{{"accountId", me},
                             {"recordType", "history"},
                             {"dataType", "tw"},
                             {"queryJson", R"({"pageSize":20,"currentPage":1})"}};
        auto read = client.Post("/health/record/list", list);
        if (!read || read->status != 200 || !Value::parse(read->body, nullptr, false).value("result", false))
          ++failures;
      }
    });
  for (auto& t : clients) t.join();
  EXPECT_EQ(failures.load(), 0);
  const int64_t after =
      kit::integerValue(storedRows("SELECT COUNT(*) AS n FROM records WHERE data_type = 'tw'")[0]["n"]);
  EXPECT_EQ(after - before, kClients * kRecords);
  EXPECT_EQ(kit::integerValue(storedRows("SELECT COUNT(DISTINCT create_time) AS n FROM records WHERE data_type = 'tw' "
                                         "AND create_time LIKE '2015-01-0_ 00:%'")[0]["n"]),
            kClients * kRecords);
}

// Writes that arrive together are committed together: one that fails takes
// nothing of the others with it, and leaves nothing of its own.
TEST_F(ServiceConcurrencyTest, WritesCommittedTogetherKeepEachFailureToItself) {
  constexpr int kThreads = 16, kWrites = 25;
  std::atomic<int> refused{0};
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([&, t] {
      for (int i = 0; i < kWrites; ++i) {
        const bool fails = (t + i) % 3 == 0;
        try {
          peer().store().write([&](service::Sql& sql) {
            sql.exec("INSERT INTO meta (key, value) VALUES (?, ?)",
                     {"w-" + std::to_string(t) + "-" + std::to_string(i), fails ? "bad" : "good"});
            if (fails) throw std::runtime_error("refused");
          });
        } catch (const std::runtime_error&) {
          ++refused;
        }
      }
    });
  for (auto& t : writers) t.join();
  const auto rows = storedRows("SELECT value, COUNT(*) AS n FROM meta WHERE key LIKE 'w-%' GROUP BY value");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["value"], "good");
  EXPECT_EQ(kit::integerValue(rows[0]["n"]) + refused.load(), kThreads * kWrites);
  EXPECT_GT(refused.load(), 0);
}

// A record post checks its member inside the write that stores it: posts of
// a disabled member committed together with a member's own are refused
// alone, and a post refused for its record still names an unknown or
// disabled member first.
TEST_F(ServiceConcurrencyTest, RecordPostsCheckTheirMemberInTheWriteAndFailAlone) {
  const std::string me = demoMemberId();
  registerAndSignIn("13912340001");
  const Value gone = storedRows("SELECT id FROM members WHERE phone = ?", {"13912340001"})[0]["id"];
  peer().store().write([&](service::Sql& sql) { sql.exec("UPDATE members SET disabled = 1 WHERE id = ?", {gone}); });
  const std::string disabled = kit::stringValue(gone);

  auto post = [&](httplib::Client& client, const std::string& member, const std::string& sbp, int n) {
    char time[32];
    std::snprintf(time, sizeof time, "2014-02-%02d %02d:%02d:00", 1 + n / 1440 % 28, n / 60 % 24, n % 60);
    httplib::Params fields{
        {"accountId", member},
        {"dataType", "xy"},
        {"dataJson", kit::jsonText(Value{{"sbp", sbp}, {"dbp", "80"}, {"pulse", "70"}, {"createTime", time}})}};
    auto res = client.Post("/health/record/save", fields);
    if (!res || res->status != 200) return std::string("no reply");
    const Value envelope = Value::parse(res->body, nullptr, false);
    return envelope.value("result", false) ? std::string() : kit::stringValue(envelope["code"]);
  };
  auto stored = [&](const std::string& member) {
    return kit::integerValue(
        storedRows("SELECT COUNT(*) AS n FROM records WHERE account_id = ? AND create_time LIKE '2014-02-%'",
                   {std::stoll(member)})[0]["n"]);
  };

  httplib::Client client = kstest::loopbackClient(peer().port());
  const struct {
    const char* name;
    std::string member, sbp, code;  // code empty: saved
  } cases[] = {
      {"the member's own", me, "120", ""},
      {"a disabled member", disabled, "120", "1002"},
      {"a disabled member, impossible values", disabled, "500", "1002"},
      {"an unknown member, impossible values", "424242", "500", "1002"},
      {"an account id that is no number", "12a", "120", "1002"},
      {"the member's own, impossible values", me, "500", "3003"},
  };
  int n = 0;
  for (const auto& c : cases) EXPECT_EQ(post(client, c.member, c.sbp, n++), c.code) << c.name;
  EXPECT_EQ(stored(me), 1);

  constexpr int kThreads = 16, kPosts = 10;
  std::atomic<int> wrong{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < kThreads; ++t)
    clients.emplace_back([&, t] {
      httplib::Client mine = kstest::loopbackClient(peer().port());
      mine.set_keep_alive(true);
      for (int i = 0; i < kPosts; ++i) {
        const bool mineToPost = (t + i) % 2 == 0;
        const std::string code = post(mine, mineToPost ? me : disabled, "120", 100 + t * kPosts + i);
        if (code != (mineToPost ? "" : "1002")) ++wrong;
      }
    });
  for (auto& t : clients) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(stored(me), 1 + kThreads * kPosts / 2);
  EXPECT_EQ(stored(disabled), 0);
}

// Password hashes are worked out a few at a time: a burst of wrong
// sign-ins waits its turn while a read is answered.
TEST_F(ServiceConcurrencyTest, ABurstOfWrongSignInsQueuesWhileAReadIsAnswered) {
  harness().settings.passwordIterations = 100000;
  harness().settings.passwordHashers = 2;
  restartService();
  const std::string phone = "13912340021";
  registerAndSignIn(phone);
  constexpr int kSignIns = 64;
  std::atomic<int> answered{0};
  std::vector<std::thread> burst;
  for (int i = 0; i < kSignIns; ++i)
    burst.emplace_back([&] {
      httplib::Client client = kstest::loopbackClient(peer().port());
      client.set_read_timeout(120, 0);
      auto res = client.Post("/user/login", httplib::Params{{"account", phone}, {"password", "wrong"}});
      // Past a few wrong passwords from this address one check waits, and
      // the rest, or those past the queue's places, are told to try again.
      const Value code = res ? Value::parse(res->body, nullptr, false)["code"] : Value();
      EXPECT_TRUE(code == "2005" || code == "2010" || code == "1000") << code;
      ++answered;
    });
  ASSERT_TRUE(waitFor([&] { return answered.load() > 0; }, 120)) << "the burst is under way";
  httplib::Client client = kstest::loopbackClient(peer().port());
  auto read = client.Post("/health/record/list", httplib::Params{{"accountId", demoMemberId()},
                                                                 {"recordType", "history"},
                                                                 {"dataType", "xy"},
                                                                 {"queryJson", R"({"pageSize":20,"currentPage":1})"}});
  const int answeredBeforeRead = answered.load();
  ASSERT_TRUE(read);
  EXPECT_EQ(Value::parse(read->body, nullptr, false)["result"], true);
  EXPECT_LT(answeredBeforeRead, kSignIns) << "the read waited for the whole burst";
  // A check waiting on the clock after the wrong ones goes on as it runs.
  moveClockWhileChecksWait([&] { return answered.load() == kSignIns; });
  for (auto& t : burst) t.join();
}

// Password checks are served in turn across client addresses: right
// sign-ins looping from eight addresses, more than the queue holds, leave
// another member's sign-in answered in a few checks' time.
TEST_F(ServiceConcurrencyTest, SignInsLoopingFromEightAddressesLeaveAnotherMembersSignInAnswered) {
  harness().settings.passwordIterations = 20000;  // a check costs little; the flood is in their number
  restartService();
  const std::string member = "13912340041";
  registerAndSignIn(member);
  std::atomic<bool> stop{false};
  std::atomic<int> signedIn{0};
  std::vector<std::thread> flood;
  for (int address = 2; address <= 9; ++address)
    for (int loop = 0; loop < 4; ++loop)
      flood.emplace_back([&, from = "127.0.0." + std::to_string(address)] {
        while (!stop)
          signedIn += codeFrom(from, Api::Login, {{"account", demoAccount()}, {"password", demoPassword()}}) == "0";
      });
  const bool underWay = waitFor([&] { return signedIn.load() >= 32; }, 120);
  const int before = signedIn.load();
  const std::string code =
      codeFrom("127.0.0.1", Api::Login, {{"account", member}, {"password", member.substr(member.size() - 6)}});
  // Counted in checks, not seconds: at most a turn of each lane waiting and
  // the checks under way went first (and the flood's answers still being
  // counted), never the flood's whole length.
  const int during = signedIn.load() - before;
  stop = true;
  for (auto& t : flood) t.join();
  ASSERT_TRUE(underWay) << "the flood signed in " << signedIn.load() << " times";
  EXPECT_EQ(code, "0");
  EXPECT_LE(during, 100);
}

// One address's own sign-ins at once are served, not refused, while the
// queue has room.
TEST_F(ServiceConcurrencyTest, EightSignInsAtOnceFromOneAddressAllSignIn) {
  harness().settings.passwordIterations = 100000;
  restartService();
  constexpr int kSignIns = 8;
  std::latch ready(kSignIns);
  std::vector<std::string> codes(kSignIns);
  std::vector<std::thread> clients;
  for (int i = 0; i < kSignIns; ++i)
    clients.emplace_back([&, i] {
      ready.arrive_and_wait();
      codes[i] = codeFrom("127.0.0.2", Api::Login, {{"account", demoAccount()}, {"password", demoPassword()}});
    });
  for (auto& t : clients) t.join();
  EXPECT_EQ(codes, std::vector<std::string>(kSignIns, "0"));
}

}  // namespace
