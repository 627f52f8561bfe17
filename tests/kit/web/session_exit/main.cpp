// Opens a page in a page session, closes it at the stage of the page's load
// its argument names and exits, as the application does when its window is
// closed then: the threads the session started go on meanwhile. The exit is
// held, after every other object of the program has been destroyed, until
// those threads have done what the closed session left them (its own thread
// ended, a worker waiting for the next page), so whatever they use then has
// to outlive the program's objects. Stages: "opening" (closed at once),
// "starting" (its worker started, held before it greets until the exit),
// "loading" (the worker has the page), "shown" (its first frame came),
// "updating" (large pictures being sent to it). Exit status 0 when closed
// and exited; 2 for another argument, 3 when the stage never came, 4 when
// the threads never finished.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "kit/graphics/canvas.h"
#include "kit/graphics/image.h"
#include "kit/runtime/run_loop.h"
#include "kit/web/page_session.h"
#include "kit/web/worker_pool.h"

namespace {

using Clock = std::chrono::steady_clock;

// Waits for `done` (checked every few milliseconds) up to a bound no
// working machine reaches.
template <typename Done>
bool waitFor(Done done) {
  const auto giveUp = Clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (Clock::now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A child process of this one (the worker being started), or 0.
pid_t childProcess() {
  std::error_code error;
  for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream file(it->path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    pid_t parent = 0;
    if (rest >> state >> parent && parent == ::getpid()) return std::stoi(name);
  }
  return 0;
}

struct HeldExit {
  bool armed = false;
  pid_t stopped = 0;
  ~HeldExit() {
    if (!armed) return;
    if (stopped > 0) ::kill(stopped, SIGCONT);
    if (!waitFor([] { return kit::PageSession::liveCount() == 0 && kit::workerpool::waiting().size() == 1; })) {
      std::fprintf(stderr, "the session's threads did not finish\n");
      std::_Exit(4);
    }
  }
};

// Made before every other object of the program, so destroyed after them.
HeldExit held __attribute__((init_priority(101)));

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string_view stage = argv[1];
  if (stage != "opening" && stage != "starting" && stage != "loading" && stage != "shown" && stage != "updating")
    return 2;
  kit::pagerender::OpenRequest open;
  open.html = "<body><p>体检须知</p>";
  for (int i = 0; i < 4; ++i) open.html += "<img src=\"https://example.com/" + std::to_string(i) + ".png\">";
  open.width = 320;
  open.height = 480;
  std::optional<kit::PageSession::Frame> first;
  auto session = std::make_unique<kit::PageSession>(
      open, [&first](std::optional<kit::PageSession::Frame> frame, kit::PageSession::End) {
        if (frame && !first) first = std::move(frame);
      });
  bool reached = true;
  if (stage == "starting") {
    reached = waitFor([] { return (held.stopped = childProcess()) != 0; }) && ::kill(held.stopped, SIGSTOP) == 0;
  } else if (stage == "loading") {
    reached = waitFor([] { return !kit::workerpool::busy(kit::workerpool::Use::Page).empty(); });
  } else if (stage == "shown" || stage == "updating") {
    reached = kit::RunLoop::main().runUntil([&first] { return first.has_value(); }, 60);
  }
  if (!reached) return 3;
  if (stage == "updating") {
    auto large = kit::Image::imageWithSize({2048, 2048}, true, 1, [](kit::Canvas& canvas) {
      canvas.fillRect({0, 0, 2048, 2048}, kit::Color::rgba(0.2, 0.4, 0.6));
    });
    kit::PageSession::Update update;
    for (const auto& wanted : first->info.wantedImages) update.images.push_back({wanted.url, large, 2048, 2048});
    session->update(std::move(update));
  }
  held.armed = true;
  session.reset();  // the window closed
  return 0;
}
