#include "kit/web/page_script.h"

#include <fcntl.h>
#include <limits.h>
#include <litehtml.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "kit/runtime/run_loop.h"

extern char** environ;

namespace kit {

namespace {

bool isTag(const litehtml::element::ptr& el) {
  if (!dynamic_cast<litehtml::html_tag*>(el.get())) return false;
  const char* tag = el->get_tagName();
  return tag && *tag && *tag != ':';
}

// The page as scripts see it: its elements and, between them, their texts
// (adjacent texts joined).
class Copier {
 public:
  Copier(ScriptDocument& doc, std::vector<litehtml::element::ptr>& elements) : doc_(doc), elements_(elements) {}

  void copy(const litehtml::element::ptr& el, bool root) {
    if (!el) return;
    if (root || isTag(el)) {
      size_t index = doc_.nodes.size();
      ScriptDocument::Node node;
      node.element = true;
      node.tag = el->get_tagName() ? el->get_tagName() : "";
      node.id = attr(el, "id");
      node.className = attr(el, "class");
      node.style = attr(el, "style");
      doc_.nodes.push_back(std::move(node));
      elements_.resize(index + 1);
      elements_[index] = el;
      openText_ = false;
      children(el);
      doc_.nodes[index].end = doc_.nodes.size();
      openText_ = false;
      return;
    }
    // Boxes of no tag of their own (before and after content) hold text
    // like their parent; anything else is text.
    if (dynamic_cast<litehtml::html_tag*>(el.get())) {
      children(el);
      return;
    }
    std::string text;
    el->get_text(text);
    if (text.empty()) return;
    if (openText_) {
      doc_.nodes.back().text += text;
      return;
    }
    ScriptDocument::Node node;
    node.text = std::move(text);
    doc_.nodes.push_back(std::move(node));
    elements_.emplace_back();
    openText_ = true;
  }

 private:
  ScriptDocument& doc_;
  std::vector<litehtml::element::ptr>& elements_;
  bool openText_ = false;

  static std::string attr(const litehtml::element::ptr& el, const char* name) {
    const char* v = el->get_attr(name);
    return v ? v : "";
  }
  void children(const litehtml::element::ptr& el) {
    for (size_t i = 0; i < el->get_children_count(); ++i) copy(el->get_child(static_cast<int>(i)), false);
  }
};

}  // namespace

PageScript::PageScript(std::shared_ptr<litehtml::document> document) : document_(std::move(document)) {
  Copier(copy_, elements_).copy(document_->root(), true);
}

PageScript::~PageScript() = default;

std::string PageScript::evaluate(const std::string& source) {
  if (!engine_) engine_ = std::make_unique<ScriptEngine>(copy_);
  std::string result = engine_->evaluate(source);
  lastError_ = engine_->lastError();
  for (size_t index : engine_->takeTouched()) setStyle(index, copy_.nodes[index].style);
  return result;
}

void PageScript::setStyle(size_t index, const std::string& style) {
  if (index >= elements_.size() || !elements_[index]) return;
  copy_.nodes[index].style = style;
  elements_[index]->set_attr("style", style.c_str());
  changed_ = true;
}

void PageScript::applyStyles(const std::vector<std::pair<size_t, std::string>>& styles) {
  for (const auto& [index, style] : styles) setStyle(index, style);
}

bool PageScript::takeStyleChanges() {
  if (!std::exchange(changed_, false)) return false;
  // Every element reads its styles again: inherited values (a colour) reach
  // the descendants of the element a script changed.
  std::vector<litehtml::element::ptr> pending{document_->root()};
  while (!pending.empty()) {
    auto el = std::move(pending.back());
    pending.pop_back();
    if (!el) continue;
    if (isTag(el)) el->parse_styles(true);
    for (size_t i = 0; i < el->get_children_count(); ++i) pending.push_back(el->get_child(static_cast<int>(i)));
  }
  return true;
}

namespace {

std::atomic<size_t> running{0};

// What a worker may send back; more is a failed run.
constexpr uint64_t kMaxReplyBytes = 64u << 20;
// A worker that is not ready within this is not started (a loaded machine
// and a sanitized build take a while to start a program).
constexpr int kStartTimeMs = 20000;
// Workers kept waiting for the next script.
constexpr size_t kIdleWorkers = 1;

std::string workerPath() {
  static const std::string path = [] {
    // Beside the running program, else where it was built.
    std::error_code error;
    auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
      auto beside = self.parent_path() / "kestova-page-script";
      if (::access(beside.c_str(), X_OK) == 0) return beside.string();
    }
    return std::string(KS_PAGE_SCRIPT_WORKER);
  }();
  return path;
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

void reap(pid_t pid, int* status = nullptr) {
  int s = 0;
  while (::waitpid(pid, &s, 0) < 0 && errno == EINTR) {
  }
  if (status) *status = s;
}

struct Worker {
  pid_t pid = 0;
  int fd = -1;
};

class Workers {
 public:
  static Workers& shared() {
    static auto* workers = new Workers;  // lives as long as the threads that use it
    return *workers;
  }

  // A waiting worker, or a new one; none when it cannot start.
  std::optional<Worker> take() {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        Worker w = idle_.back();
        idle_.pop_back();
        busy_.insert(w.pid);
        return w;
      }
    }
    auto w = start();
    if (w) {
      std::lock_guard lock(mutex_);
      busy_.insert(w->pid);
    }
    return w;
  }

  // A worker that answered waits for the next script.
  void giveBack(Worker w) {
    {
      std::lock_guard lock(mutex_);
      busy_.erase(w.pid);
      if (idle_.size() < kIdleWorkers) {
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
    auto w = start();
    std::lock_guard lock(mutex_);
    starting_ = false;
    if (w) idle_.push_back(*w);
  }

  std::vector<pid_t> busy() {
    std::lock_guard lock(mutex_);
    return {busy_.begin(), busy_.end()};
  }

 private:
  std::mutex mutex_;
  std::vector<Worker> idle_;
  std::set<pid_t> busy_;
  bool starting_ = false;

  static std::optional<Worker> start() {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return std::nullopt;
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
      std::string path = workerPath();
      char* argv[] = {path.data(), nullptr};
      rc = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
      posix_spawn_file_actions_destroy(&actions);
      ::close(sv[1]);
    }
    if (rc != 0) {
      ::close(sv[0]);
      return std::nullopt;
    }
    // Ready once it says so.
    struct pollfd p = {sv[0], POLLIN, 0};
    char ready = 0;
    int n = 0;
    while ((n = ::poll(&p, 1, kStartTimeMs)) < 0 && errno == EINTR) {
    }
    if (n != 1 || ::read(sv[0], &ready, 1) != 1 || ready != 'R') {
      ::kill(pid, SIGKILL);
      ::close(sv[0]);
      reap(pid);
      return std::nullopt;
    }
    return Worker{pid, sv[0]};
  }
};

enum class Outcome { Answered, TimedOut, Ended, TooLong };

// Reads one answer frame until the deadline.
Outcome readAnswer(int fd, std::chrono::steady_clock::time_point deadline, std::string& message) {
  std::string bytes;
  uint64_t size = 0;
  for (;;) {
    if (bytes.size() >= sizeof size) {
      std::memcpy(&size, bytes.data(), sizeof size);
      if (size > kMaxReplyBytes) return Outcome::TooLong;
      if (bytes.size() - sizeof size >= size) {
        // One script at a time: nothing follows the answer.
        if (bytes.size() - sizeof size > size) return Outcome::Ended;
        message = bytes.substr(sizeof size);
        return Outcome::Answered;
      }
    }
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return Outcome::TimedOut;
    struct pollfd p = {fd, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return Outcome::TimedOut;
    char buffer[65536];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Outcome::Ended;
    bytes.append(buffer, static_cast<size_t>(n));
  }
}

// Runs one script in a worker, in the calling thread; `answer` gets the
// outcome once.
void runInWorker(const std::string& request, double seconds,
                 const std::function<void(PageScript::IsolatedRun)>& answer) {
  PageScript::IsolatedRun run;
  Workers& workers = Workers::shared();
  auto worker = workers.take();
  // A waiting worker may have ended meanwhile: once more with a new one.
  if (worker && !sendAll(worker->fd, request)) {
    workers.end(*worker, true);
    worker = workers.take();
    if (worker && !sendAll(worker->fd, request)) {
      workers.end(*worker, true);
      worker.reset();
    }
  }
  if (!worker) {
    run.error = "the script worker could not start";
    answer(std::move(run));
    return;
  }
  const auto deadline =
      std::chrono::steady_clock::now() +
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
  std::string message;
  Outcome outcome = readAnswer(worker->fd, deadline, message);
  ScriptAnswer reply;
  if (outcome == Outcome::Answered && !scriptwire::decodeAnswer(message, reply)) outcome = Outcome::Ended;
  switch (outcome) {
    case Outcome::Answered:
      workers.giveBack(*worker);
      run.result = std::move(reply.result);
      run.error = std::move(reply.error);
      run.styles = std::move(reply.styles);
      answer(std::move(run));
      return;
    case Outcome::TimedOut:
    case Outcome::TooLong:
      // Stopped at once; reaped once the answer is queued.
      ::kill(worker->pid, SIGKILL);
      run.stopped = outcome == Outcome::TimedOut;
      run.error = run.stopped ? "the script ran longer than its time" : "the script answered too much";
      answer(std::move(run));
      workers.end(*worker, true);
      break;
    case Outcome::Ended: {
      int status = workers.end(*worker, true);
      if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU) {
        run.stopped = true;
        run.error = "the script ran out of time";
      } else {
        run.error = "the script ended without an answer";
      }
      answer(std::move(run));
      break;
    }
  }
  // The next script finds a worker waiting.
  workers.replenish();
}

}  // namespace

void PageScript::runIsolated(const std::string& source, double seconds, std::function<void(IsolatedRun)> done) {
  ++running;
  std::string request = scriptwire::frame(scriptwire::encodeRequest(seconds, source, copy_));
  // A thread talks to the worker, so the main thread goes on drawing frames
  // meanwhile.
  std::thread([request = std::move(request), seconds, done = std::move(done)] {
    runInWorker(request, seconds,
                [&done](IsolatedRun run) { RunLoop::main().post([done, run = std::move(run)] { done(run); }); });
    --running;
  }).detach();
}

size_t PageScript::runningCount() { return running.load(); }

void PageScript::prepareWorker() {
  std::thread([] { Workers::shared().replenish(); }).detach();
}

std::vector<pid_t> PageScript::busyWorkers() { return Workers::shared().busy(); }

}  // namespace kit
