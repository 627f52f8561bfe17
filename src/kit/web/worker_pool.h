#pragma once
// The worker processes pages and page scripts run in (the program
// kestova-page-script), started away from the main thread, one kept waiting
// for the next use. Each speaks frames of an 8-byte length and that many
// bytes over a socket; a frame may carry descriptors (a painted bitmap from
// the worker, pictures to it).
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kit::workerpool {

struct Worker {
  pid_t pid = 0;
  int fd = -1;
};

// What a worker is taken for: a page script's run, or a page it holds.
enum class Use { Script, Page };

// A waiting worker, or a new one (started in the calling thread); none when
// it cannot start.
std::optional<Worker> take(Use use = Use::Script);
// A worker taken for `use` that was sent `request`: a waiting worker may
// have ended meanwhile, so once more with a new one. None when neither took it.
std::optional<Worker> takeAndSend(Use use, std::string_view request);
// A worker that answered waits for the next use.
void giveBack(Worker w);
// Ends a worker (killed when it may be running), reaps it and gives its status.
int end(Worker w, bool kill);
// Starts one in this thread unless one waits or is starting.
void replenish();
// The same on a thread of its own, which may outlive every object of the
// program: it uses only the pool, which is never freed.
void replenishInBackground();
// The workers in use now for `use`, and those waiting for their next use.
std::vector<pid_t> busy(Use use = Use::Script);
std::vector<pid_t> waiting();

// CPU time the process has used, or -1 when it cannot be read.
double cpuSeconds(pid_t pid);

bool sendAll(int fd, std::string_view bytes);
// The bytes, with the descriptors (at most workerwire::kMaxRequestDescriptors)
// attached to the first; they stay open here.
bool sendWithDescriptors(int fd, std::string_view bytes, const std::vector<int>& descriptors);

enum class Outcome { Answered, TimedOut, Ended, TooLong };
// Asked when the deadline passes: true (with a later deadline) waits on.
using Patience = std::function<bool(std::chrono::steady_clock::time_point& deadline)>;
// Reads one frame until the deadline; more than `maxBytes` is TooLong. A
// descriptor sent along goes to `received` (closed when it is not asked for).
Outcome readFrame(int fd, std::chrono::steady_clock::time_point deadline, uint64_t maxBytes, std::string& message,
                  int* received = nullptr, const Patience& patience = {});

// Test hook: workers started from now on run this program instead (empty:
// the worker program); waiting workers are ended.
void setProgramForTesting(std::string path);

}  // namespace kit::workerpool
