// Eight clients posting and reading records at once: every write lands and
// no request fails.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include "service/service_test.h"

namespace {

using kit::Value;

class ServiceConcurrencyTest : public kstest::ServiceTest {};

TEST_F(ServiceConcurrencyTest, EightClientsPostingAndReadingLoseNoWriteAndGetNoError) {
  constexpr int kClients = 8, kRecords = 40;
  const int64_t before = kit::integerValue(storedRows("SELECT COUNT(*) AS n FROM records WHERE data_type = 'tw'")[0]["n"]);
  std::atomic<int> failures{0};
  const std::string me = demoMemberId();
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c)
    clients.emplace_back([&, c] {
      httplib::Client client("127.0.0.1", peer().port());
      client.set_keep_alive(true);
      for (int i = 0; i < kRecords; ++i) {
        char time[32];
        std::snprintf(time, sizeof time, "2015-01-%02d %02d:%02d:00", c + 1, i / 60, i % 60);
        const Value record{{"temperature", "36.6"}, {"temperatureUnit", "℃"}, {"createTime", time}};
        httplib::Params save{{"accountId", me}, {"dataType", "tw"}, {"dataJson", kit::jsonText(record)}};
        auto saved = client.Post("/health/record/save", save);
        if (!saved || saved->status != 200 || !Value::parse(saved->body, nullptr, false).value("result", false)) ++failures;
        httplib::Params list{{"accountId", me}, {"recordType", "history"}, {"dataType", "tw"},
                             {"queryJson", R"({"pageSize":20,"currentPage":1})"}};
        auto read = client.Post("/health/record/list", list);
        if (!read || read->status != 200 || !Value::parse(read->body, nullptr, false).value("result", false)) ++failures;
      }
    });
  for (auto& t : clients) t.join();
  EXPECT_EQ(failures.load(), 0);
  const int64_t after = kit::integerValue(storedRows("SELECT COUNT(*) AS n FROM records WHERE data_type = 'tw'")[0]["n"]);
  EXPECT_EQ(after - before, kClients * kRecords);
  EXPECT_EQ(kit::integerValue(storedRows("SELECT COUNT(DISTINCT create_time) AS n FROM records WHERE data_type = 'tw' AND create_time LIKE '2015-01-0_ 00:%'")[0]["n"]),
            kClients * kRecords);
}

}  // namespace
