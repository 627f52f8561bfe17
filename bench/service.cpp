// links: service
// The local service on loopback beside a bare server of the same HTTP
// library answering the same reply bytes: requests per second and the 99th
// percentile latency of API 7 (saving a record) and API 9 (a page of 20
// blood-pressure records), each client thread with its own kept-alive
// connection (one alone, and many), with and without idle connections,
// connections that trickle a byte a second, slow uploads from one other
// peer, and eight other addresses holding heads that announce the largest
// body and send none of it, held open meanwhile, or beside 48 threads
// signing in from a new address each time; a read during a burst of
// wrong sign-ins, whose password hashes take real rounds; and the memory a
// page of large records leaves behind. And what a JSON field costs to read,
// in processor time and memory per MB, in each shape, for every API that
// reads one; and the largest page of reminders a member can make the
// service send, its bytes, processor time and memory, alone and 16 at once.
// The service commits concurrent writes together, so more clients write more;
// what a row saved is taken out after it, so every row writes into a
// database of the same size.
// Arguments: server (0 the service, 1 the bare server), idle connections,
// trickling connections, slow uploads from 127.0.0.2, heads held from each
// of 127.0.0.2 … 127.0.0.9, threads signing in (the demo member, with the
// configured rounds) each from a new 127.1.x.y address every time.
#include "service/Service.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <malloc.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "brief.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/value.h"
#include "kit/store/database.h"
#include "record_times.h"
#include "service/Call.h"
#include "service/Store.h"
#include "support/loopback_client.h"

namespace {

struct Environment {
  Environment() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kestova-bench-service-XXXXXX").string();
    root = ::mkdtemp(tmpl.data());
    service::Settings settings;
    settings.loadConfiguration(kit::Bundle::mainBundle()->resourcePath());
    settings.port = 0;
    settings.dataRoot = root;
    settings.passwordIterations = 600000;  // as configured: a sign-in costs what it costs
    server = std::make_unique<service::Service>(settings);
    std::string error;
    if (!server->start(&error)) throw std::runtime_error(error);
    pagePath = server->pathOf(Api::RecordList);
    savePath = server->pathOf(Api::SaveRecord);

    httplib::Client client = kstest::loopbackClient(server->port());
    auto login = client.Post(server->pathOf(Api::Login),
                             httplib::Params{{"account", settings.demoAccount}, {"password", settings.demoPassword}});
    if (!login) throw std::runtime_error("the demo member cannot sign in");
    member = kit::stringValue(kit::readJson(login->body)["dataJson"]["accountId"]);
    auto page = client.Post(pagePath, pageFields());
    auto save = client.Post(savePath, saveFields(999999999));
    if (!page || !save) throw std::runtime_error("no reply to copy");
    lastSeeded = kit::integerValue(kit::readJson(save->body)["dataJson"]["recordId"]);

    // The baseline: the library with threads for every client and no work
    // behind its replies, the same bytes for the same paths.
    bare.set_tcp_nodelay(true);
    bare.set_keep_alive_max_count(1000);
    bare.new_task_queue = [] { return new httplib::ThreadPool(80); };
    int listening = -1;
    bare.set_socket_options([&listening](socket_t sock) {
      httplib::default_socket_options(sock);
      listening = sock;
    });
    bare.Post(pagePath, [body = page->body](const httplib::Request&, httplib::Response& res) {
      res.set_content(body, "text/plain; charset=utf-8");
    });
    bare.Post(savePath, [body = save->body](const httplib::Request&, httplib::Response& res) {
      res.set_content(body, "text/plain; charset=utf-8");
    });
    barePort = bare.bind_to_any_port("127.0.0.1");
    ::listen(listening, SOMAXCONN);  // the library's backlog of 5 drops a burst of 64 clients
    bareThread = std::thread([this] { bare.listen_after_bind(); });
    while (!bare.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // Both servers answer a while before the first row, so that row is not
    // the one that pays for cold caches and the first threads.
    for (int port : {server->port(), barePort}) {
      httplib::Client warm = kstest::loopbackClient(port);
      warm.set_keep_alive(true);
      // As the measured clients: otherwise each request's body waits for
      // the acknowledgement of its head, some 40 ms.
      warm.set_tcp_nodelay(true);
      for (int i = 0, n = ksbench::brief() ? 20 : 2000; i < n; ++i)
        if (!warm.Post(pagePath, pageFields())) throw std::runtime_error("no reply while warming up");
    }
  }
  ~Environment() {
    bare.stop();
    bareThread.join();
    server->stop();
    std::filesystem::remove_all(root);
  }

  httplib::Params pageFields() const {
    return {{"accountId", member},
            {"recordType", "history"},
            {"dataType", "xy"},
            {"queryJson", R"({"pageSize":20,"currentPage":1})"}};
  }
  httplib::Params saveFields(int64_t n) const {
    char time[128];  // room for any values, so the compiler sees no cut
    const auto part = [n](int64_t div, int64_t mod) { return static_cast<long long>(n / div % mod); };
    std::snprintf(time, sizeof time, "2014-%02lld-%02lld %02lld:%02lld:%02lld", 1 + part(1, 12), 1 + part(12, 28),
                  part(336, 24), part(8064, 60), part(483840, 60));
    return {{"accountId", member},
            {"dataType", "xy"},
            {"dataJson", std::string(R"({"sbp":"128","dbp":"82","pulse":"70","createTime":")") + time + "\"}"}};
  }
  int port(int which) const { return which == 0 ? server->port() : barePort; }
  // The records a row saved are taken out again, so each row writes into a
  // database of the same size, not into what the rows before it left.
  void forgetSaves() const {
    kit::Database db(root / "KestovaService.sqlite");
    if (!db.open() || !db.executeUpdate("DELETE FROM records WHERE id > ?", {lastSeeded}) ||
        !db.executeQuery("PRAGMA wal_checkpoint(TRUNCATE)"))
      throw std::runtime_error("the saved records stay");
  }

  std::filesystem::path root;
  std::unique_ptr<service::Service> server;
  std::string pagePath, savePath;
  std::string member;
  int64_t lastSeeded = 0;
  httplib::Server bare;
  int barePort = 0;
  std::thread bareThread;
};

Environment& env() {
  static Environment e;
  return e;
}

// Connections that connect and then say nothing (from `from`, another
// loopback address, when given).
std::vector<int> openIdle(int port, int64_t count, const char* from = nullptr) {
  std::vector<int> fds;
  for (int64_t i = 0; i < count; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (from) {
      sockaddr_in local{};
      local.sin_family = AF_INET;
      ::inet_pton(AF_INET, from, &local.sin_addr);
      ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) fds.push_back(fd);
    else ::close(fd);
  }
  return fds;
}

// Connections that send `head` and then a byte at a time, one byte a
// second each; one the server ends is opened again, so `count` stay open.
// By default the bytes are those of a request head that never ends.
class Tricklers {
 public:
  Tricklers(int port, int64_t count, std::string head = {}, const char* from = nullptr)
      : port_(port), from_(from), head_(std::move(head)), fds_(openIdle(port, count, from)) {
    for (int fd : fds_) ::send(fd, head_.data(), head_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (count) thread_ = std::thread([this] { run(); });
  }
  ~Tricklers() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (int fd : fds_) ::close(fd);
  }

 private:
  void run() {
    static const std::string head = "POST /health/record/list HTTP/1.1\r\nHost: x\r\nX-Slow: " + std::string(4000, 's');
    std::vector<size_t> at(fds_.size(), 0);
    while (!stop_) {
      for (size_t i = 0; i < fds_.size() && !stop_; ++i) {
        if (::send(fds_[i], head.data() + at[i] % head.size(), 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) {
          ++at[i];
          continue;
        }
        ::close(fds_[i]);
        const auto fresh = openIdle(port_, 1, from_);
        fds_[i] = fresh.empty() ? -1 : fresh[0];
        if (!fresh.empty()) ::send(fds_[i], head_.data(), head_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        at[i] = 0;
      }
      for (int i = 0; i < 10 && !stop_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  int port_;
  const char* from_;
  std::string head_;
  std::vector<int> fds_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Threads that sign in without end, each from a new address every time.
class FreshSignIns {
 public:
  FreshSignIns(int port, int64_t count) {
    for (int64_t t = 0; t < count; ++t)
      threads_.emplace_back([this, port, t] {
        for (int n = 0; !stop_; ++n) {
          httplib::Client client = kstest::loopbackClient(port);
          client.set_interface("127.1." + std::to_string(t + 1) + "." + std::to_string(n % 250 + 1));
          client.set_read_timeout(60, 0);
          client.Post("/user/login", httplib::Params{{"account", "13800138000"}, {"password", "kestova123"}});
        }
      });
  }
  ~FreshSignIns() {
    stop_ = true;
    for (auto& t : threads_) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

std::mutex latencyMutex;
std::vector<double> latencies;
std::atomic<int> reported{0};
std::vector<int> idle, heads;
std::unique_ptr<Tricklers> tricklers, uploads;
std::unique_ptr<FreshSignIns> signIns;

// A form upload announcing the largest body, its bytes then coming one a second.
std::string slowUploadHead() {
  return "POST /app/feedback HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
         "Content-Length: 8388608\r\n\r\n";
}

// `count` connections from each of eight other addresses whose heads
// announce the largest body, of which they send nothing.
std::vector<int> openHeads(int port, int64_t count) {
  std::vector<int> fds;
  const std::string head = slowUploadHead();
  for (int address = 2; address < 10 && count; ++address) {
    const std::string from = "127.0.0." + std::to_string(address);
    for (int fd : openIdle(port, count, from.c_str())) {
      ::send(fd, head.data(), head.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      fds.push_back(fd);
    }
  }
  return fds;
}

void run(benchmark::State& state, const char* path, const std::function<httplib::Params(int64_t)>& fields) {
  const int which = static_cast<int>(state.range(0));
  const int port = env().port(which);
  if (state.thread_index() == 0) {
    latencies.clear();
    reported = 0;
    idle = openIdle(port, state.range(1));
    tricklers = std::make_unique<Tricklers>(port, state.range(2));
    uploads = std::make_unique<Tricklers>(port, state.range(3), slowUploadHead(), "127.0.0.2");
    // Briefly, a few heads show the rows still run.
    const int64_t perAddress = ksbench::brief() ? std::min<int64_t>(state.range(4), 8) : state.range(4);
    heads = openHeads(port, perAddress);
    signIns =
        std::make_unique<FreshSignIns>(port, ksbench::brief() ? std::min<int64_t>(state.range(5), 2) : state.range(5));
    if (static_cast<int64_t>(idle.size()) != state.range(1)) state.SkipWithError("idle connections refused");
    if (static_cast<int64_t>(heads.size()) != 8 * perAddress) state.SkipWithError("heads refused");
  }
  httplib::Client client = kstest::loopbackClient(port);
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  client.set_read_timeout(60, 0);
  std::vector<double> mine;
  int64_t n = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto res = client.Post(path, fields(state.thread_index() * 1000000 + n++));
    mine.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (!res || res->status != 200 || res->body.find("\"result\":true") == std::string::npos) {
      state.SkipWithError("a request failed");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  {
    std::lock_guard lock(latencyMutex);
    latencies.insert(latencies.end(), mine.begin(), mine.end());
  }
  ++reported;
  if (state.thread_index() != 0) return;
  while (reported < state.threads()) std::this_thread::sleep_for(std::chrono::microseconds(100));
  for (int fd : idle) ::close(fd);
  idle.clear();
  for (int fd : heads) ::close(fd);
  heads.clear();
  tricklers.reset();
  uploads.reset();
  signIns.reset();
  if (path == env().savePath) env().forgetSaves();
  std::vector<double> sorted = latencies;
  std::sort(sorted.begin(), sorted.end());
  if (!sorted.empty()) {
    state.counters["p50_ms"] = sorted[sorted.size() / 2];
    state.counters["p99_ms"] = sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
  }
  state.SetLabel(which == 0 ? "service" : "bare httplib");
}

void BM_RecordPage(benchmark::State& state) {
  env();
  run(state, env().pagePath.c_str(), [](int64_t) { return env().pageFields(); });
}
// The service alone, the bare server, the service beside idle and trickling
// connections, beside slow uploads from one other peer, beside heads held
// from eight other addresses, and beside sign-ins from fresh addresses.
void connectionArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"bare", "idle", "trickling", "uploads", "heads", "signins"})
      ->Args({0, 0, 0, 0, 0, 0})
      ->Args({1, 0, 0, 0, 0, 0})
      ->Args({0, 1000, 100, 0, 0, 0})
      ->Args({0, 0, 0, 16, 0, 0})
      ->Args({0, 0, 0, 0, 256, 0})
      ->Args({0, 0, 0, 0, 0, 48});
}
BENCHMARK(BM_RecordPage)->Apply(connectionArgs)->Threads(1)->Threads(64)->UseRealTime()->MinTime(ksbench::minTime(2.0));

// A member with `count` blood-pressure records, one every five minutes back
// from the end of 2014, written straight into the store (through API 7 the
// many would take long); its accountId.
std::string memberWithRecords(int64_t count) {
  int64_t id = 0;
  env().server->store().write([&](service::Sql& sql) {
    id = sql.insert(
        "INSERT INTO members (account_no, password_hash, created_at, plan_start) VALUES (?, '-', ?, '2015-01-01')",
        {"bench-" + std::to_string(count), "2015-01-01 00:00:00"});
    service::RecordRow row = service::assessRecord(
        "xy", {{"sbp", "128"}, {"dbp", "82"}, {"pulse", "70"}, {"createTime", "2014-12-31 00:00:00"}});
    for (int64_t i = 0; i < count; ++i) {
      row.createTime = ksbench::recordTime(i);
      service::insertRecord(sql, id, row);
    }
  });
  return std::to_string(id);
}

// API 9 (the newest twenty blood-pressure records, a paged reply) on one
// kept-alive connection, for a member with 25 records and one with 50,000:
// a page costs what it gives, not the member's whole history. Beside
// BM_RecordPage's bare server at one thread.
void BM_RecordPageByHistory(benchmark::State& state) {
  static std::map<int64_t, std::string> members;
  auto& member = members[state.range(0)];
  // Briefly, a thousand records show the row runs.
  if (member.empty())
    member = memberWithRecords(ksbench::brief() ? std::min<int64_t>(state.range(0), 1000) : state.range(0));
  httplib::Params fields = env().pageFields();
  fields.erase("accountId");
  fields.emplace("accountId", member);
  httplib::Client client = kstest::loopbackClient(env().port(0));
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  client.set_read_timeout(60, 0);
  for (auto _ : state) {
    auto res = client.Post(env().pagePath, fields);
    if (!res || res->status != 200 || res->body.find("\"result\":true") == std::string::npos) {
      state.SkipWithError("a page failed");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_RecordPageByHistory)
    ->ArgName("records")
    ->Arg(25)
    ->Arg(50000)
    ->UseRealTime()
    ->MinTime(ksbench::minTime(2.0));

void BM_RecordSave(benchmark::State& state) {
  env();
  run(state, env().savePath.c_str(), [](int64_t n) { return env().saveFields(n); });
}
BENCHMARK(BM_RecordSave)
    ->Apply(connectionArgs)
    ->Threads(1)
    ->Threads(8)
    ->Threads(32)
    ->Threads(64)
    ->UseRealTime()
    ->MinTime(ksbench::minTime(2.0));

// One read while 64 wrong sign-ins are under way: how long the read takes,
// and how long the whole burst.
void BM_ReadDuringWrongSignIns(benchmark::State& state) {
  const int port = env().port(0);
  double worstRead = 0, burstMs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> burst;
    for (int i = 0; i < 64; ++i)
      burst.emplace_back([port] {
        httplib::Client client = kstest::loopbackClient(port);
        client.set_read_timeout(120, 0);
        client.Post("/user/login", httplib::Params{{"account", "13800138000"}, {"password", "wrong"}});
      });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    httplib::Client client = kstest::loopbackClient(port);
    const auto read = std::chrono::steady_clock::now();
    auto res = client.Post(env().pagePath, env().pageFields());
    worstRead =
        std::max(worstRead, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - read).count());
    if (!res || res->status != 200) state.SkipWithError("the read failed");
    for (auto& t : burst) t.join();
    burstMs =
        std::max(burstMs, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["read_ms"] = worstRead;
  state.counters["burst_ms"] = burstMs;
}
BENCHMARK(BM_ReadDuringWrongSignIns)->Iterations(ksbench::iterations(3))->UseRealTime();

// Resident memory of this process (service and bare server both live here).
double residentMegabytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1 << 20);
}

// 21 large oximeter records (three series of 1 MB each) of the demo member;
// briefly three, which already fill the largest page the service sends.
bool largeRecordsSaved() {
  static const bool saved = [] {
    httplib::Client client = kstest::loopbackClient(env().port(0));
    client.set_read_timeout(60, 0);
    const std::string series(1 << 20, '5');  // 85 % a sample
    for (int i = 0, n = ksbench::brief() ? 3 : 21; i < n; ++i) {
      char time[32];
      std::snprintf(time, sizeof time, "2013-01-%02d 09:00:00", 1 + i);
      const kit::Value record{{"oxygenValue", series}, {"prValue", series}, {"piValue", series}, {"createTime", time}};
      auto res =
          client.Post(env().savePath,
                      httplib::Params{{"accountId", env().member}, {"dataType", "xo"}, {"dataJson", record.dump()}});
      if (!res || res->body.find("\"result\":true") == std::string::npos) return false;
    }
    return true;
  }();
  return saved;
}

// Pages of large oximeter records, four read at once, with the largest
// page size the client asks for: how long a page takes, and the service's
// resident memory after the run.
void BM_LargeRecordPages(benchmark::State& state) {
  const int port = env().port(0);
  if (!largeRecordsSaved()) {
    state.SkipWithError("the large records were not saved");
    return;
  }
  double replyMB = 0;
  for (auto _ : state) {
    std::vector<std::thread> readers;
    std::atomic<size_t> bytes{0};
    for (int i = 0; i < 4; ++i)
      readers.emplace_back([port, &bytes] {
        httplib::Client client = kstest::loopbackClient(port);
        client.set_read_timeout(60, 0);
        auto res = client.Post(env().pagePath, httplib::Params{{"accountId", env().member},
                                                               {"recordType", "history"},
                                                               {"dataType", "xo"},
                                                               {"queryJson", R"({"pageSize":5000,"currentPage":1})"}});
        if (res) bytes += res->body.size();
      });
    for (auto& t : readers) t.join();
    replyMB = static_cast<double>(bytes.load()) / 4 / (1 << 20);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  state.counters["reply_MB"] = replyMB;
  state.counters["rss_after_MB"] = residentMegabytes();
}
BENCHMARK(BM_LargeRecordPages)->Iterations(ksbench::iterations(5))->UseRealTime();

// The peak of this process's resident memory since it was last reset.
double peakMegabytes() {
  double kb = 0;
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f))
      if (std::sscanf(line, "VmHWM: %lf", &kb) == 1) break;
    std::fclose(f);
  }
  return kb / 1024;
}

void resetPeak() {
  if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

// 160 readers, each from an address of its own, ask for a page of large
// oximeter records (8 MB each, far more than the memory of replies holds)
// and read none of it; meanwhile a small page is read five times, 200 ms
// apart: how long the first and the slowest of those take, and how far the
// resident memory rose above what it was before, beside the reply budget.
void BM_StalledReaders(benchmark::State& state) {
  const int port = env().port(0);
  if (!largeRecordsSaved()) {
    state.SkipWithError("the large records were not saved");
    return;
  }
  const std::string form = "accountId=" + env().member + "&recordType=history&dataType=xo&queryJson=" +
                           httplib::detail::encode_query_param(R"({"pageSize":20,"currentPage":1})");
  const std::string request =
      "POST /health/record/list HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Content-Length: " +
      std::to_string(form.size()) + "\r\n\r\n" + form;
  double firstMs = 0, worstMs = 0, risenMB = 0;
  for (auto _ : state) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // what the last readers held is given back
    resetPeak();
    const double before = residentMegabytes();
    std::vector<int> readers;
    for (int i = 0, n = ksbench::brief() ? 16 : 160; i < n; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const int window = 4096;  // what the reader does not read stays with the service
      ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
      sockaddr_in local{}, addr{};
      local.sin_family = addr.sin_family = AF_INET;
      ::inet_pton(AF_INET, ("127.6." + std::to_string(i / 200) + "." + std::to_string(i % 200 + 1)).c_str(),
                  &local.sin_addr);
      ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
      addr.sin_port = htons(static_cast<uint16_t>(port));
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
      readers.push_back(fd);
    }
    worstMs = 0;
    for (int i = 0; i < 5; ++i) {
      httplib::Client fresh = kstest::loopbackClient(port);
      fresh.set_read_timeout(60, 0);
      const auto start = std::chrono::steady_clock::now();
      auto res = fresh.Post(env().pagePath, env().pageFields());
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      if (!res || res->status != 200) state.SkipWithError("a fresh read failed");
      if (i == 0) firstMs = ms;
      worstMs = std::max(worstMs, ms);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    risenMB = peakMegabytes() - before;
    for (int fd : readers) ::close(fd);
  }
  state.counters["first_read_ms"] = firstMs;
  state.counters["worst_read_ms"] = worstMs;
  state.counters["rss_risen_MB"] = risenMB;
  // Beside the budget of reply memory, and the most the replies held of it.
  state.counters["budget_MB"] = static_cast<double>(env().server->settings().replyBudgetBytes) / (1 << 20);
  state.counters["budget_peak_MB"] = static_cast<double>(env().server->replyBytesPeak()) / (1 << 20);
}
BENCHMARK(BM_StalledReaders)->Iterations(ksbench::iterations(3))->UseRealTime();

// A request whose head goes on for 100 MB: how much resident memory stays
// behind once it is refused and its connection closed.
void BM_RefusedHugeHead(benchmark::State& state) {
  const int port = env().port(static_cast<int>(state.range(0)));
  std::string lines;
  for (int i = 0; i < 1000; ++i) lines += "X-Filler-" + std::to_string(i) + ": " + std::string(90, 'b') + "\r\n";
  const double before = residentMegabytes();
  double sentMB = 0;
  for (auto _ : state) {
    std::vector<int> one = openIdle(port, 1);
    if (one.empty()) {
      state.SkipWithError("no connection");
      break;
    }
    const std::string start = "POST /user/login HTTP/1.1\r\nHost: x\r\n";
    ::send(one[0], start.data(), start.size(), MSG_NOSIGNAL);
    for (size_t sent = 0; sent < (100u << 20);) {
      const ssize_t n = ::send(one[0], lines.data(), lines.size(), MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
      sentMB = static_cast<double>(sent) / (1 << 20);
    }
    ::send(one[0], "\r\n", 2, MSG_NOSIGNAL);
    char reply[256];
    ::recv(one[0], reply, sizeof reply, 0);
    ::close(one[0]);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the server's side closes too
  state.counters["sent_MB"] = sentMB;
  state.counters["rss_growth_MB"] = residentMegabytes() - before;
  state.SetLabel(state.range(0) == 0 ? "service" : "bare httplib");
}
// The bare library is the measure to compare with, not a check of ours.
BENCHMARK(BM_RefusedHugeHead)
    ->ArgName("bare")
    ->Apply([](benchmark::internal::Benchmark* b) {
      b->Arg(0);
      if (!ksbench::brief()) b->Arg(1);
    })
    ->Iterations(ksbench::iterations(2))
    ->UseRealTime();

// JSON a member may send in one field, in the shapes that cost the reader
// most for their bytes, beside a list of numbers of the same bytes.
const char* const kShapes[] = {"numbers", "empty lists", "empty objects", "empty texts", "deep with siblings"};

std::string jsonShape(int shape, size_t bytes) {
  std::string item;
  switch (shape) {
    case 0: item = "0"; break;
    case 1: item = "[]"; break;
    case 2: item = "{}"; break;
    case 3: item = "\"\""; break;
    default:
      // 502 levels (500 here, two around it) with an empty list beside each:
      // near the reader's bound of 512.
      for (int level = 0; level < 500; ++level) item += "[[],";
      item += "[]" + std::string(500, ']');
  }
  std::string text = "[";
  text.reserve(bytes + item.size() + 2);
  while (text.size() + item.size() + 2 <= bytes) text += item + ",";
  text.back() = ']';
  return text;
}

// What reading each shape takes: the value's memory per byte of text (the
// allocator's count while the value is held), what the reader counts of it
// for the body budget, and the processor time per MB.
void BM_JsonValueMemory(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  const size_t bytes = ksbench::brief() ? (256u << 10) : (8u << 20);
  const std::string text = jsonShape(shape, bytes);
  double valuePerByte = 0, countedPerByte = 0, cpuPerMB = 0;
  for (auto _ : state) {
    ::malloc_trim(0);
    const auto before = ::mallinfo2();
    size_t counted = 0;
    timespec start{}, end{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    kit::Value v = kit::readJson(text, [&counted](size_t more) {
      counted += more;
      return true;
    });
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
    const auto held = ::mallinfo2();
    const double taken = static_cast<double>((held.uordblks + held.hblkhd) - (before.uordblks + before.hblkhd));
    valuePerByte = taken / static_cast<double>(text.size());
    countedPerByte = static_cast<double>(counted) / static_cast<double>(text.size());
    cpuPerMB =
        (static_cast<double>(end.tv_sec - start.tv_sec) + static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9) /
        (static_cast<double>(text.size()) / (1 << 20));
    if (v.is_discarded()) state.SkipWithError("not read");
  }
  state.counters["value_bytes_per_byte"] = valuePerByte;
  state.counters["counted_per_byte"] = countedPerByte;
  state.counters["cpu_s_per_MB"] = cpuPerMB;
  state.counters["load1"] = ksbench::loadAverage();
  state.SetLabel(kShapes[state.range(0)]);
}
BENCHMARK(BM_JsonValueMemory)->DenseRange(0, 4)->Iterations(ksbench::iterations(3))->UseRealTime();

// Every API that reads a JSON field, its field holding one of the shapes
// at the largest body: the service's processor time and the rise of the
// process's peak resident memory per MB of body, and the code answered.
struct JsonField {
  Api api;
  const char* field;
};
const JsonField kJsonFields[] = {
    {Api::SaveRecord, "dataJson"},
    {Api::RecordList, "queryJson"},
    {Api::Register, "dataJson"},
    {Api::UpdateMemberInfo, "dataJson"},
    {Api::KnowledgeTiles, "dataJson"},
    {Api::TileArticles, "dataJson"},
    {Api::KnowledgeSearch, "dataJson"},
    {Api::DoctorList, "queryJson"},
    {Api::DoctorMessages, "dataJson"},
    {Api::Conversation, "dataJson"},
    {Api::UploadQuestionnaireAnswers, "dataJson"},
    {Api::EffectList, "queryJson"},
    {Api::SaveReminder, "dataJson"},
    {Api::AddReminderCategory, "dataJson"},
};

// What the service spent on `work`, run on this thread once the memory of
// the work before is given back: the process's processor time less what
// `work` says its own clients spent (in seconds), and how far the resident
// memory rose at most.
struct ServiceCost {
  double cpuSeconds = 0, risenMB = 0;
};

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }
double seconds(const timespec& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9; }

ServiceCost serviceCost(const std::function<double()>& work) {
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ::malloc_trim(0);
  resetPeak();
  const double before = residentMegabytes();
  rusage startUse{};
  ::getrusage(RUSAGE_SELF, &startUse);
  const double clients = work();
  rusage endUse{};
  ::getrusage(RUSAGE_SELF, &endUse);
  const double all =
      seconds(endUse.ru_utime) + seconds(endUse.ru_stime) - seconds(startUse.ru_utime) - seconds(startUse.ru_stime);
  return {std::max(0.0, all - clients), peakMegabytes() - before};
}

void BM_JsonBodies(benchmark::State& state) {
  const JsonField& target = kJsonFields[state.range(0)];
  const int shape = static_cast<int>(state.range(1));
  const size_t maxBody = env().server->settings().maxBodyBytes;
  const size_t bytes = ksbench::brief() ? (256u << 10) : maxBody - 256;
  // Sent as it is: none of the shapes holds a character a form escapes.
  const std::string form = "accountId=" + env().member + "&phone=13912345678&dataType=xy&recordType=history&" +
                           target.field + "=" + jsonShape(shape, bytes);
  const std::string path = env().server->pathOf(target.api);
  std::string code;
  double cpuPerMB = 0, peakPerMB = 0;
  for (auto _ : state) {
    std::optional<httplib::Result> res;
    const ServiceCost cost = serviceCost([&] {
      timespec clientStart{}, clientEnd{};
      ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &clientStart);
      httplib::Client client = kstest::loopbackClient(env().port(0));
      client.set_read_timeout(600, 0);
      res = client.Post(path, form, "application/x-www-form-urlencoded");
      ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &clientEnd);
      // What this thread spent sending is not the service's.
      return seconds(clientEnd) - seconds(clientStart);
    });
    const double megabytes = static_cast<double>(bytes) / (1 << 20);
    cpuPerMB = cost.cpuSeconds / megabytes;
    peakPerMB = cost.risenMB / megabytes;
    if (!*res) {
      state.SkipWithError("no reply");
      break;
    }
    code = kit::stringValue(kit::objectForKey(kit::readJson((*res)->body), "code"));
  }
  state.counters["cpu_s_per_MB"] = cpuPerMB;
  state.counters["peak_MB_per_MB"] = peakPerMB;
  state.counters["load1"] = ksbench::loadAverage();
  state.SetLabel("API " + std::to_string(apiNumber(target.api)) + " " + target.field + ", " + kShapes[shape] +
                 ": code " + code);
}
BENCHMARK(BM_JsonBodies)
    ->ArgNames({"api", "shape"})
    ->Apply([](benchmark::internal::Benchmark* b) {
      for (int api = 0; api < static_cast<int>(std::size(kJsonFields)); ++api)
        for (int shape = 0; shape < static_cast<int>(std::size(kShapes)); ++shape)
          if (!ksbench::brief() || api == 0) b->Args({api, shape});
    })
    ->Iterations(1)
    ->UseRealTime();

// The largest page a member can make the service send: a member saves
// reminders (API 42) until the service refuses one or a page holds no more
// (5,000), each with the longest title and remark it takes, of control
// characters (6 bytes each in the reply) where the service takes them, else
// of the widest characters it does; then asks for the page of them all
// (API 40), alone and `asks` at once, each from an address of its own,
// reading each reply to its end. The largest reply's bytes (as sent,
// whether answered, cut to a page or refused), how many came whole, and for
// the row as a whole the processor time of the service and how far its
// resident memory rose.
struct ReminderFill {
  const char* name;
  char unit;
};
const ReminderFill kReminderFills[] = {{"control characters", '\x01'}, {"quotes", '"'}, {"letters", 'a'}};

struct FullReminders {
  std::string member, fill;
  int64_t saved = 0;
};

const FullReminders& fullReminders() {
  static const FullReminders full = [] {
    FullReminders f;
    env().server->store().write([&](service::Sql& sql) {
      f.member = std::to_string(sql.insert(
          "INSERT INTO members (account_no, password_hash, created_at, plan_start) VALUES (?, '-', ?, '2015-01-01')",
          {"bench-reminders", "2015-01-01 00:00:00"}));
    });
    const int64_t most = ksbench::brief() ? 20 : 5000;
    for (const ReminderFill& fill : kReminderFills) {
      httplib::Client client = kstest::loopbackClient(env().port(0));
      const std::string name(120, fill.unit);
      auto added = client.Post(
          env().server->pathOf(Api::AddReminderCategory),
          httplib::Params{{"accountId", f.member},
                          {"dataJson", kit::jsonText(kit::Value{{"healthUserId", f.member}, {"name", name}})}});
      if (!added || added->body.find("\"result\":true") == std::string::npos) continue;
      const kit::Value category = kit::readJson(added->body)["dataJson"]["recordId"];
      // Saved from a few clients at once: the service commits them together.
      std::atomic<int64_t> next{0}, saved{0};
      std::atomic<bool> refused{false};
      std::vector<std::thread> savers;
      for (int t = 0; t < 8; ++t)
        savers.emplace_back([&] {
          httplib::Client saver = kstest::loopbackClient(env().port(0));
          saver.set_keep_alive(true);
          while (!refused && next++ < most) {
            const kit::Value reminder{{"healthMyPlanUserId", f.member},
                                      {"healthMyPlanDate", "2015-06-01"},
                                      {"healthMyPlanTime", "08:00"},
                                      {"healthMyPlanTitle", std::string(400, fill.unit)},
                                      {"healthMyPlanRemark", std::string(4000, fill.unit)},
                                      {"healthMyPlanType", name},
                                      {"healthMyPlanCategory", category}};
            auto res = saver.Post(env().server->pathOf(Api::SaveReminder),
                                  httplib::Params{{"accountId", f.member}, {"dataJson", kit::jsonText(reminder)}});
            if (res && res->body.find("\"result\":true") != std::string::npos) ++saved;
            else refused = true;
          }
        });
      for (auto& t : savers) t.join();
      if (!saved) continue;
      f.fill = fill.name;
      f.saved = saved;
      break;
    }
    return f;
  }();
  return full;
}

// A reply read whole from a connection of its own: its bytes (head and
// body), whether its body was all there (a reply the service ends early is
// cut short) and its code.
struct WholeReply {
  int64_t bytes = 0;
  bool complete = false;
  std::string code;
};

// Sends `request` from 127.7.0.`from` to the service and reads the reply
// until the service closes the connection.
WholeReply askWhole(int port, const std::string& request, int from) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{}, addr{};
  local.sin_family = addr.sin_family = AF_INET;
  ::inet_pton(AF_INET, ("127.7.0." + std::to_string(from)).c_str(), &local.sin_addr);
  ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  WholeReply reply;
  std::string start;  // the head and the envelope's first bytes
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    std::vector<char> chunk(1 << 16);
    for (ssize_t n; (n = ::recv(fd, chunk.data(), chunk.size(), 0)) > 0;) {
      if (start.size() < 4096) start.append(chunk.data(), std::min<size_t>(static_cast<size_t>(n), 4096));
      reply.bytes += n;
    }
  }
  ::close(fd);
  const size_t body = start.find("\r\n\r\n");
  const size_t length = start.find("Content-Length: ");
  if (body != std::string::npos && length != std::string::npos && length < body)
    reply.complete = reply.bytes - static_cast<int64_t>(body + 4) == std::atoll(start.c_str() + length + 16);
  if (const size_t code = start.find("\"code\":"); code != std::string::npos)
    reply.code = start.substr(code + 7, start.find_first_of(",}", code + 7) - code - 7);
  return reply;
}

void BM_LargestReminderPage(benchmark::State& state) {
  const FullReminders& full = fullReminders();
  if (!full.saved) {
    state.SkipWithError("no reminder was saved");
    return;
  }
  const int asks = static_cast<int>(state.range(0));
  const std::string form = "accountId=" + full.member + "&currentPage=1&pageSize=5000";
  const std::string request = "POST " + env().server->pathOf(Api::Reminders) +
                              " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                              "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                              std::to_string(form.size()) + "\r\n\r\n" + form;
  double replyMB = 0, cpuSeconds = 0, risenMB = 0;
  int64_t complete = 0;
  std::string code;
  for (auto _ : state) {
    std::vector<WholeReply> replies(static_cast<size_t>(asks));
    const ServiceCost cost = serviceCost([&] {
      std::atomic<int64_t> clientNs{0};
      std::vector<std::thread> readers;
      for (int i = 0; i < asks; ++i)
        readers.emplace_back([&, i] {
          timespec start{}, end{};
          ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
          replies[static_cast<size_t>(i)] = askWhole(env().port(0), request, i + 1);
          ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
          clientNs += static_cast<int64_t>((seconds(end) - seconds(start)) * 1e9);
        });
      for (auto& t : readers) t.join();
      return static_cast<double>(clientNs.load()) / 1e9;
    });
    cpuSeconds = cost.cpuSeconds;
    risenMB = cost.risenMB;
    int64_t bytes = 0;
    complete = 0;
    for (const WholeReply& r : replies) {
      bytes = std::max(bytes, r.bytes);
      if (r.complete) ++complete;
      if (code.empty()) code = r.code;
    }
    replyMB = static_cast<double>(bytes) / (1 << 20);
  }
  state.counters["reminders"] = static_cast<double>(full.saved);
  state.counters["reply_MB"] = replyMB;
  state.counters["whole_replies"] = static_cast<double>(complete);
  state.counters["cpu_s"] = cpuSeconds;
  state.counters["rss_risen_MB"] = risenMB;
  state.counters["load1"] = ksbench::loadAverage();
  state.SetLabel(std::to_string(asks) + " at once, titles and remarks of " + full.fill + ": code " + code);
}
BENCHMARK(BM_LargestReminderPage)->ArgName("asks")->Arg(1)->Arg(16)->Iterations(1)->UseRealTime();

// Many connections at once need more descriptors than a shell's default.
const bool raisedLimit = [] {
  rlimit r{};
  if (::getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
    r.rlim_cur = r.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &r);
  }
  return true;
}();

}  // namespace
