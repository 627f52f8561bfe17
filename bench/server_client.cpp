// links: core ks_support_server
// One request round trip through the server client against the fake server on
// loopback (encode, send, decode, classify), beside a bare transfer of the
// same request, so the difference is the client's own work; and storing one
// error report (queued, then written with the database opened per statement).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>

#include "brief.h"
#include "core/KSDataBaseUpGrade.h"
#include "core/KSErrorReportModel.h"
#include "core/KSNetController.h"
#include "kit/foundation/paths.h"
#include "kit/foundation/shared.h"
#include "kit/net/http_client.h"
#include "kit/runtime/run_loop.h"
#include "server/fake_server.h"

namespace {

struct Environment {
  Environment() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kestova-bench-XXXXXX").string();
    root = ::mkdtemp(tmpl.data());
    kit::paths::setDataRoot(root);
    const std::string host = server.baseURL();
    kit::SharedInstance<KSNetController>::get([host] { return std::make_shared<KSNetController>(host); });
    std::make_shared<KSDataBaseUpGrade>()->checkUpGradeDataBase();
    server.setDefaultReply(kstest::FakeReply::envelope(true, 0, {{"accountId", 1024}, {"username", "张三"}}));
  }
  // At exit: the shared instances made after this one are gone already, so
  // they are not reset here (their own destructors close what they hold).
  ~Environment() { std::filesystem::remove_all(root); }
  std::filesystem::path root;
  kstest::FakeServer server;
};

Environment& env() {
  static Environment e;
  return e;
}

const kit::Value& fields() {
  static const kit::Value f = {
      {"loginName", "13800000000"}, {"dataJson", R"({"currentPage":1,"pageSize":10})"}, {"queryJson", "{}"}};
  return f;
}

void BM_ServerClientRoundTrip(benchmark::State& state) {
  env();
  auto net = KSNetController::sharedInstance();
  for (auto _ : state) {
    bool done = false;
    net->postHttpsWithAPI(Api::Login, fields(), [&](const kit::Value& reply, const kit::OptError& error) {
      if (error || !reply.is_object()) state.SkipWithError("request failed");
      done = true;
    });
    if (!kit::RunLoop::main().runUntil([&] { return done; }, 5)) state.SkipWithError("timed out");
  }
}
BENCHMARK(BM_ServerClientRoundTrip)->Unit(benchmark::kMicrosecond);

// The same transfer without encoding, decoding or classifying.
void BM_BareTransferBaseline(benchmark::State& state) {
  env();
  auto client = kit::HttpClient::shared();
  kit::HttpRequest request;
  request.method = "POST";
  request.url = env().server.baseURL() + "/user/login";
  request.body = *kit::formURLEncode(fields());
  request.setHeader("Content-Type", "application/x-www-form-urlencoded; charset=utf-8");
  for (auto _ : state) {
    bool done = false;
    client->send(request, [&](const kit::HttpResponse&, const kit::OptError&) { done = true; });
    if (!kit::RunLoop::main().runUntil([&] { return done; }, 5)) state.SkipWithError("timed out");
  }
}
BENCHMARK(BM_BareTransferBaseline)->Unit(benchmark::kMicrosecond);

// What the caller's thread pays to store a report (the write itself is
// queued); the queued writes are drained outside the timing.
void BM_StoreOneErrorReport(benchmark::State& state) {
  env();
  auto reporter = KSErrorReportModel::sharedInstance();
  const kit::Error error = kit::Error::make(kit::kURLErrorDomain, kit::kURLErrorTimedOut, "请求超时。");
  const std::string url = env().server.baseURL() + "/user/login";
  int64_t queued = 0;
  for (auto _ : state) {
    if (!reporter->cacheErrorReportWithInterfaceTypeText(url, fields(), error)) state.SkipWithError("not stored");
    if (++queued % 256 == 0) {
      state.PauseTiming();
      reporter->errorReportsCount();  // waits for the queued writes
      state.ResumeTiming();
    }
  }
  reporter->errorReportsCount();
}
// A fixed count: each queued write costs the database thread about a millisecond.
BENCHMARK(BM_StoreOneErrorReport)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(ksbench::iterations(2000));

// The same, waiting each time until the row is written.
void BM_StoreOneErrorReportAndWrite(benchmark::State& state) {
  env();
  auto reporter = KSErrorReportModel::sharedInstance();
  const kit::Error error = kit::Error::make(kit::kURLErrorDomain, kit::kURLErrorTimedOut, "请求超时。");
  const std::string url = env().server.baseURL() + "/user/login";
  for (auto _ : state) {
    reporter->cacheErrorReportWithInterfaceTypeText(url, fields(), error);
    benchmark::DoNotOptimize(reporter->errorReportsCount());
  }
}
BENCHMARK(BM_StoreOneErrorReportAndWrite)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
