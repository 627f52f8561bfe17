#include "kit/web/render/page_script.h"

#include <fcntl.h>
#include <limits.h>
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
#include "kit/runtime/thread_check.h"
#include "kit/web/script/worker_wire.h"
#include "kit/web/worker_pool.h"

extern char** environ;

namespace kit {

namespace {

std::atomic<size_t> running{0};

// What a worker may send back; more is a failed run.
constexpr uint64_t kMaxReplyBytes = 64u << 20;

using namespace workerpool;

// Runs one script in a worker, in the calling thread; `answer` gets the
// outcome once.
void runInWorker(const std::string& request, double seconds,
                 const std::function<void(PageScript::IsolatedRun)>& answer) {
  KS_ASSERT_OFF_MAIN_QUEUE();
  PageScript::IsolatedRun run;
  auto worker = takeAndSend(Use::Script, request);
  if (!worker) {
    run.error = "the script worker could not start";
    answer(std::move(run));
    return;
  }
  const auto deadline =
      std::chrono::steady_clock::now() +
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
  std::string message;
  Outcome outcome = readFrame(worker->fd, deadline, kMaxReplyBytes, message);
  ScriptAnswer reply;
  if (outcome == Outcome::Answered && !scriptwire::decodeAnswer(message, reply)) outcome = Outcome::Ended;
  switch (outcome) {
    case Outcome::Answered:
      giveBack(*worker);
      run.result = std::move(reply.result);
      run.error = std::move(reply.error);
      run.styles = std::move(reply.styles);
      answer(std::move(run));
      return;
    case Outcome::TimedOut:
    case Outcome::TooLong:
      // Stopped and reaped before the answer, which lets the view start its
      // next script: a worker is not counted free while it still exists.
      end(*worker, true);
      run.stopped = outcome == Outcome::TimedOut;
      run.error = run.stopped ? "the script ran longer than its time" : "the script answered too much";
      answer(std::move(run));
      break;
    case Outcome::Ended: {
      int status = end(*worker, true);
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
  replenish();
}

}  // namespace

void PageScript::runIsolated(const std::string& source, double seconds, std::function<void(IsolatedRun)> done) {
  ++running;
  std::string request = workerwire::request(workerwire::kScript, scriptwire::encodeRequest(seconds, source, copy_));
  // A thread talks to the worker, so the main thread goes on drawing frames
  // meanwhile. Detached, it may outlive the program's objects at exit: it is
  // handed all it needs, and the answer goes to the main queue with what it
  // holds, which is let go there, not on this thread.
  std::thread([request = std::move(request), seconds, done = std::move(done)]() mutable {
    runInWorker(request, seconds, [&done](IsolatedRun run) {
      RunLoop::main().post([done = std::move(done), run = std::move(run)] { done(run); });
    });
    --running;
  }).detach();
}

size_t PageScript::runningCount() { return running.load(); }

void PageScript::prepareWorker() { replenishInBackground(); }

std::vector<pid_t> PageScript::busyWorkers() { return busy(); }

}  // namespace kit
