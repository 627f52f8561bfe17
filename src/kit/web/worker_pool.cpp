#include "kit/web/worker_pool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "kit/runtime/thread_check.h"
#include "kit/web/script/worker_wire.h"

extern char** environ;

namespace kit::workerpool {

namespace {

// A worker that has not greeted after this much CPU time, or that made no
// progress at all for this long, is not started. A loaded machine may give a
// starting worker little of its time, so that alone does not count against it.
constexpr double kStartCpuSeconds = 20;
constexpr auto kStartStall = std::chrono::seconds(20);
// Workers kept waiting for the next use.
constexpr size_t kIdleWorkers = 1;

// The worker program: threads that start workers (a page's, one started
// in the background) may still run while the process exits, so what they
// read lives as long as the process.
struct Program {
  std::mutex mutex;
  std::string forTesting;
  const std::string built = [] {
    // Beside the running program, else where it was built.
    std::error_code error;
    auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
      auto beside = self.parent_path() / "kestova-page-script";
      if (::access(beside.c_str(), X_OK) == 0) return beside.string();
    }
    return std::string(KS_PAGE_SCRIPT_WORKER);
  }();
};

Program& program() {
  static auto* shared = new Program;  // never freed: see above
  return *shared;
}

std::string workerPath() {
  Program& p = program();
  std::lock_guard lock(p.mutex);
  return p.forTesting.empty() ? p.built : p.forTesting;
}

}  // namespace

double cpuSeconds(pid_t pid) {
  clockid_t clock;
  struct timespec t = {};
  if (::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &t) != 0) return -1;
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

bool sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool sendWithDescriptors(int fd, std::string_view bytes, const std::vector<int>& descriptors) {
  if (descriptors.empty() || bytes.empty()) return sendAll(fd, bytes);
  return workerwire::sendFirstByteWith(fd, bytes, descriptors) && sendAll(fd, bytes.substr(1));
}

namespace {

void reap(pid_t pid, int* status = nullptr) {
  int s = 0;
  while (::waitpid(pid, &s, 0) < 0 && errno == EINTR) {
  }
  if (status) *status = s;
}

class Workers {
 public:
  static Workers& shared() {
    static auto* workers = new Workers;  // lives as long as the threads that use it
    return *workers;
  }

  // A waiting worker, or a new one; none when it cannot start.
  std::optional<Worker> take(Use use) {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        Worker w = idle_.back();
        idle_.pop_back();
        busy_[w.pid] = {use, program_};
        return w;
      }
    }
    const uint64_t program = currentProgram();
    auto w = start();
    if (w) {
      std::lock_guard lock(mutex_);
      busy_[w->pid] = {use, program};
    }
    return w;
  }

  // A worker that answered waits for the next script.
  void giveBack(Worker w) {
    {
      std::lock_guard lock(mutex_);
      auto taken = busy_.find(w.pid);
      const bool current = taken != busy_.end() && taken->second.program == program_;
      if (taken != busy_.end()) busy_.erase(taken);
      if (current && idle_.size() < kIdleWorkers) {
        idle_.push_back(w);
        return;
      }
    }
    end(w, false);
  }

  // Ends a worker (killed when it may be running) and gives its status.
  int end(Worker w, bool kill) {
    {
      std::lock_guard lock(mutex_);
      busy_.erase(w.pid);
    }
    if (kill) ::kill(w.pid, SIGKILL);
    // A waiting worker ends when its socket closes.
    ::close(w.fd);
    int status = 0;
    reap(w.pid, &status);
    return status;
  }

  // Starts one in this thread unless one waits or is starting.
  void replenish() {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty() || starting_) return;
      starting_ = true;
    }
    const uint64_t program = currentProgram();
    auto w = start();
    {
      std::lock_guard lock(mutex_);
      starting_ = false;
      // Kept only when started from the program still in use.
      if (w && program == program_) {
        idle_.push_back(*w);
        return;
      }
    }
    if (w) end(*w, true);
  }

  // Another program is started from now on: the waiting workers end, and
  // workers of the earlier one are not kept waiting.
  void programChanged() {
    std::vector<Worker> idle;
    {
      std::lock_guard lock(mutex_);
      ++program_;
      idle.swap(idle_);
    }
    for (const Worker& w : idle) end(w, true);
  }

  std::vector<pid_t> waiting() {
    std::lock_guard lock(mutex_);
    std::vector<pid_t> pids;
    for (const Worker& w : idle_) pids.push_back(w.pid);
    return pids;
  }

  std::vector<pid_t> busy(Use use) {
    std::lock_guard lock(mutex_);
    std::vector<pid_t> pids;
    for (const auto& [pid, taken] : busy_)
      if (taken.use == use) pids.push_back(pid);
    return pids;
  }

 private:
  struct Taken {
    Use use;
    uint64_t program;  // the program it was started from
  };

  uint64_t currentProgram() {
    std::lock_guard lock(mutex_);
    return program_;
  }

  std::mutex mutex_;
  std::vector<Worker> idle_;
  std::map<pid_t, Taken> busy_;
  bool starting_ = false;
  uint64_t program_ = 0;  // changed when tests start another program

  // Told on stderr, so a page or script that fails for it has its cause in
  // the log (a busy machine, a process limit, a missing program).
  static std::optional<Worker> notStarted(const char* why) {
    std::fprintf(stderr, "kit: the page worker did not start: %s\n", why);
    return std::nullopt;
  }

  static std::optional<Worker> start() {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return notStarted(std::strerror(errno));
    // The worker's end goes to descriptor 3; not from 3 itself, which
    // would keep its close-on-exec flag.
    if (sv[1] == 3) {
      int moved = ::fcntl(sv[1], F_DUPFD_CLOEXEC, 4);
      ::close(sv[1]);
      sv[1] = moved;
    }
    pid_t pid = 0;
    int rc = -1;
    if (sv[1] >= 0) {
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_adddup2(&actions, sv[1], 3);
      // Nothing else of this process goes along: the worker runs pages'
      // scripts, and a copy of a connection held there keeps it open after
      // this process has closed it (its peer waits for an answer for ever).
      posix_spawn_file_actions_addclosefrom_np(&actions, 4);
      std::string path = workerPath();
      char* argv[] = {path.data(), nullptr};
      rc = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
      posix_spawn_file_actions_destroy(&actions);
      ::close(sv[1]);
    }
    if (rc != 0) {
      ::close(sv[0]);
      return notStarted(std::strerror(rc < 0 ? errno : rc));
    }
    // Ready once it greets in this build's words.
    const std::string greeting = workerwire::greeting();
    std::string heard;
    const char* failure = nullptr;
    double used = cpuSeconds(pid);
    auto progressed = std::chrono::steady_clock::now();
    while (heard.size() < greeting.size() && !failure) {
      struct pollfd p = {sv[0], POLLIN, 0};
      int n = ::poll(&p, 1, 250);
      if (n < 0 && errno == EINTR) continue;
      char c = 0;
      if (n == 0) {
        const double cpu = cpuSeconds(pid);
        const auto now = std::chrono::steady_clock::now();
        if (cpu > used) used = cpu, progressed = now;
        if (used > kStartCpuSeconds) failure = "it did not greet within its CPU time";
        else if (now - progressed > kStartStall) failure = "it made no progress";
      } else if (n != 1 || ::read(sv[0], &c, 1) != 1) {
        failure = "it ended before it greeted";
      } else {
        heard += c;
      }
    }
    if (!failure && heard != greeting) failure = "it greeted in other words";
    if (failure) {
      ::kill(pid, SIGKILL);
      ::close(sv[0]);
      reap(pid);
      return notStarted(failure);
    }
    return Worker{pid, sv[0]};
  }
};

}  // namespace

std::optional<Worker> take(Use use) {
  KS_ASSERT_OFF_MAIN_QUEUE();
  return Workers::shared().take(use);
}
std::optional<Worker> takeAndSend(Use use, std::string_view request) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto worker = take(use);
    if (!worker) return std::nullopt;
    if (sendAll(worker->fd, request)) return worker;
    end(*worker, true);
  }
  return std::nullopt;
}
void giveBack(Worker w) { Workers::shared().giveBack(w); }
int end(Worker w, bool kill) { return Workers::shared().end(w, kill); }
void replenish() {
  KS_ASSERT_OFF_MAIN_QUEUE();
  Workers::shared().replenish();
}
void replenishInBackground() {
  // Detached: it uses only what lives as long as the process.
  std::thread([] { Workers::shared().replenish(); }).detach();
}
std::vector<pid_t> busy(Use use) { return Workers::shared().busy(use); }
std::vector<pid_t> waiting() { return Workers::shared().waiting(); }

void setProgramForTesting(std::string path) {
  {
    std::lock_guard lock(program().mutex);
    program().forTesting = std::move(path);
  }
  Workers::shared().programChanged();
}

Outcome readFrame(int fd, std::chrono::steady_clock::time_point deadline, uint64_t maxBytes, std::string& message,
                  int* received, const Patience& patience) {
  std::string bytes;
  uint64_t size = 0;
  for (;;) {
    if (bytes.size() >= sizeof size) {
      std::memcpy(&size, bytes.data(), sizeof size);
      if (size > maxBytes) return Outcome::TooLong;
      if (bytes.size() - sizeof size >= size) {
        // One request at a time: nothing follows the answer.
        if (bytes.size() - sizeof size > size) return Outcome::Ended;
        message = bytes.substr(sizeof size);
        return Outcome::Answered;
      }
      if (bytes.capacity() < size + sizeof size) bytes.reserve(size + sizeof size);
    }
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    int ready = 0;
    if (left > 0) {
      struct pollfd p = {fd, POLLIN, 0};
      ready = ::poll(&p, 1, static_cast<int>(left));
      if (ready < 0 && errno == EINTR) continue;
    }
    if (ready == 0) {
      if (patience && patience(deadline)) continue;
      return Outcome::TimedOut;
    }
    char buffer[65536];
    std::vector<int> got;
    bool cut = false;
    ssize_t n = workerwire::receiveWithDescriptors(fd, buffer, sizeof buffer, got, cut);
    for (int d : got) {
      if (received && *received < 0) *received = d;
      else ::close(d);
    }
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Outcome::Ended;
    bytes.append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace kit::workerpool
