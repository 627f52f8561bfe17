// links: service
// The local service on loopback: requests per second and the 99th percentile
// latency of API 9 (a page of 20 blood-pressure records) and API 7 (saving
// one), four client threads, each with its own kept-alive connection.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>

#include "kit/foundation/bundle.h"
#include "service/Service.h"

namespace {

struct Environment {
  Environment() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kestova-bench-service-XXXXXX").string();
    root = ::mkdtemp(tmpl.data());
    service::Settings settings;
    settings.loadConfiguration(kit::Bundle::mainBundle()->resourcePath());
    settings.port = 0;
    settings.dataRoot = root;
    settings.passwordIterations = 1000;
    server = std::make_unique<service::Service>(settings);
    std::string error;
    if (!server->start(&error)) throw std::runtime_error(error);
  }
  ~Environment() {
    server->stop();
    std::filesystem::remove_all(root);
  }
  std::filesystem::path root;
  std::unique_ptr<service::Service> server;
};

Environment& env() {
  static Environment e;
  return e;
}

std::mutex latencyMutex;
std::vector<double> latencies;

void run(benchmark::State& state, const char* path, const std::function<httplib::Params(int64_t)>& fields) {
  httplib::Client client("127.0.0.1", env().server->port());
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  if (state.thread_index() == 0) {
    std::lock_guard lock(latencyMutex);
    latencies.clear();
  }
  std::vector<double> mine;
  int64_t n = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto res = client.Post(path, fields(state.thread_index() * 1000000 + n++));
    mine.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    if (!res || res->status != 200 || res->body.find("\"result\":true") == std::string::npos) {
      state.SkipWithError("a request failed");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  std::lock_guard lock(latencyMutex);
  latencies.insert(latencies.end(), mine.begin(), mine.end());
  if (!latencies.empty()) {
    std::vector<double> sorted = latencies;
    std::sort(sorted.begin(), sorted.end());
    state.counters["p99_us"] = sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
  }
}

void BM_RecordPage(benchmark::State& state) {
  env();
  run(state, "/health/record/list", [](int64_t) {
    return httplib::Params{{"accountId", "1"}, {"recordType", "history"}, {"dataType", "xy"},
                           {"queryJson", R"({"pageSize":20,"currentPage":1})"}};
  });
}
BENCHMARK(BM_RecordPage)->Threads(4)->UseRealTime();

void BM_RecordSave(benchmark::State& state) {
  env();
  run(state, "/health/record/save", [](int64_t n) {
    char time[32];
    const auto part = [n](int64_t div, int64_t mod) { return static_cast<long long>(n / div % mod); };
    std::snprintf(time, sizeof time, "2014-%02lld-%02lld %02lld:%02lld:%02lld", 1 + part(1, 12), 1 + part(12, 28), part(336, 24),
                  part(8064, 60), part(483840, 60));
    return httplib::Params{{"accountId", "1"}, {"dataType", "xy"},
                           {"dataJson", std::string(R"({"sbp":"128","dbp":"82","pulse":"70","createTime":")") + time + "\"}"}};
  });
}
BENCHMARK(BM_RecordSave)->Threads(4)->UseRealTime();

}  // namespace
