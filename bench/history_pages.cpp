// links: service
// History pages (API 9) of a member with many records, one kept-alive
// client asking again and again: the newest twenty blood-pressure records
// (a paged reply, which holds the number of pages), the newest twenty
// oximeter records (a plain array) and a fortnight's window of
// blood-pressure records. The member has 172,688 records of each type.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "brief.h"
#include "kit/foundation/bundle.h"
#include "record_times.h"
#include "service/Call.h"
#include "service/Service.h"
#include "service/Store.h"
#include "support/loopback_client.h"

namespace {

constexpr int kRecords = 172688;

struct Environment {
  Environment() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kestova-bench-history-XXXXXX").string();
    root = ::mkdtemp(tmpl.data());
    service::Settings settings;
    settings.loadConfiguration(kit::Bundle::mainBundle()->resourcePath());
    settings.port = 0;
    settings.dataRoot = root;
    server = std::make_unique<service::Service>(settings);
    std::string error;
    if (!server->start(&error)) throw std::runtime_error(error);
    httplib::Client client = kstest::loopbackClient(server->port());
    auto login = client.Post(server->pathOf(Api::Login),
                             httplib::Params{{"account", settings.demoAccount}, {"password", settings.demoPassword}});
    if (!login) throw std::runtime_error("the demo member cannot sign in");
    member = kit::stringValue(kit::readJson(login->body)["dataJson"]["accountId"]);
    // A record every five minutes, back from the end of 2014, written straight into
    // the store: through API 7 they would take hours.
    const std::string samples(120, '5');  // 85 % a sample
    service::RecordRow pressure = service::assessRecord(
        "xy", {{"sbp", "128"}, {"dbp", "82"}, {"pulse", "70"}, {"createTime", "2014-12-31 00:00:00"}});
    service::RecordRow oxygen = service::assessRecord(
        "xo",
        {{"oxygenValue", samples}, {"prValue", samples}, {"piValue", samples}, {"createTime", "2014-12-31 00:00:00"}});
    const int64_t id = std::stoll(member);
    server->store().write([&](service::Sql& sql) {
      for (int i = 0; i < kRecords; ++i) {
        pressure.createTime = oxygen.createTime = ksbench::recordTime(i);
        service::insertRecord(sql, id, pressure);
        service::insertRecord(sql, id, oxygen);
      }
    });
  }
  ~Environment() {
    server->stop();
    std::filesystem::remove_all(root);
  }

  std::filesystem::path root;
  std::unique_ptr<service::Service> server;
  std::string member;
};

Environment& env() {
  static Environment e;
  return e;
}

void BM_HistoryPageOfManyRecords(benchmark::State& state, const char* type, const char* query) {
  httplib::Client client = kstest::loopbackClient(env().server->port());
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  client.set_read_timeout(60, 0);
  const httplib::Params fields{
      {"accountId", env().member}, {"recordType", "history"}, {"dataType", type}, {"queryJson", query}};
  const std::string path = env().server->pathOf(Api::RecordList);
  size_t bytes = 0;
  for (auto _ : state) {
    auto res = client.Post(path, fields);
    if (!res || res->body.find("\"result\":true") == std::string::npos) {
      state.SkipWithError("a page failed");
      break;
    }
    bytes = res->body.size();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.counters["reply_bytes"] = static_cast<double>(bytes);
}
BENCHMARK_CAPTURE(BM_HistoryPageOfManyRecords, pressure_newest, "xy", R"({"pageSize":20,"currentPage":1})")
    ->MinTime(ksbench::minTime(2))
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_HistoryPageOfManyRecords, oximeter_newest, "xo", R"({"pageSize":20,"currentPage":1})")
    ->MinTime(ksbench::minTime(2))
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_HistoryPageOfManyRecords, pressure_fortnight, "xy",
                  R"({"pageSize":5000,"currentPage":1,"startTime":"2014-12-10","endTime":"2014-12-24"})")
    ->MinTime(ksbench::minTime(2))
    ->UseRealTime();

}  // namespace
