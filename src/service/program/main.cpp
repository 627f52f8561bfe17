// kestova-service: the local stand-in of the service's server.
//   kestova-service [--data DIR] [--port N] [--host ADDRESS] [--resources DIR]
// Prints "listening on HOST:PORT" once it accepts requests, the demo member's
// account (not its password) at the first start, and every SMS code (it stands in for the SMS gateway).
// Stops cleanly on SIGTERM or SIGINT.
#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>

#include "service/Service.h"

namespace {

// Arenas of the allocator, shared by all threads (see main).
constexpr int kArenas = 4;

std::mutex outputMutex;

void say(const std::string& line) {
  std::lock_guard lock(outputMutex);
  std::cout << line << std::endl;
}

std::filesystem::path defaultDataFolder() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
    return std::filesystem::path(xdg) / "kestova-service";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::filesystem::path(home) / ".local" / "share" / "kestova-service";
  return "kestova-service-data";
}

int usage(const char* program, int status) {
  (status ? std::cerr : std::cout) << "usage: " << program
                                   << " [--data DIR] [--port N] [--host ADDRESS] [--resources DIR]\n"
                                      "  --data DIR       where the database and uploaded pictures live\n"
                                      "  --port N         port to listen on (0: any free port)\n"
                                      "  --host ADDRESS   address to listen on (default from the configuration)\n"
                                      "  --resources DIR  the application's resources folder\n";
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // Memory freed at the top of an arena goes back to the system past a
  // megabyte, and large buffers (replies, bodies, records) come from the
  // arenas instead of a mapping each. Left to the allocator's moving
  // thresholds, the arenas' free tops stay resident after a burst of large
  // replies, out of malloc_trim's reach.
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 1 << 20);
  // A few arenas, shared by all threads. Left to the allocator, each thread
  // takes one of its own, 64 MB of address space each: under a limit on
  // address space they soon take it all, and a thread that then finds none
  // asks the system for every block it allocates (a password hash's
  // millions of small blocks took minutes).
  ::mallopt(M_ARENA_MAX, kArenas);
  std::filesystem::path data = defaultDataFolder();
  std::filesystem::path resources = KS_DEFAULT_RESOURCES_DIR;
  if (const char* r = std::getenv("KS_RESOURCES_DIR"); r && *r) resources = r;
  std::optional<int> port;
  std::optional<std::string> host;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    std::optional<std::string> v;
    if (arg == "--help" || arg == "-h") return usage(argv[0], 0);
    if (arg != "--data" && arg != "--port" && arg != "--host" && arg != "--resources") {
      std::cerr << "unknown option " << arg << "\n";
      return usage(argv[0], 2);
    }
    if (!(v = value())) {
      std::cerr << arg << " needs a value\n";
      return usage(argv[0], 2);
    }
    if (arg == "--data") data = *v;
    else if (arg == "--resources") resources = *v;
    else if (arg == "--host") host = *v;
    else {
      char* end = nullptr;
      long n = std::strtol(v->c_str(), &end, 10);
      if (v->empty() || *end || n < 0 || n > 65535) {
        std::cerr << "--port needs a number from 0 to 65535\n";
        return 2;
      }
      port = static_cast<int>(n);
    }
  }

  service::Settings settings;
  std::string error;
  if (!settings.loadConfiguration(resources, &error)) {
    std::cerr << "kestova-service: cannot read the configuration under " << resources << ": " << error << "\n";
    return 1;
  }
  if (port) settings.port = *port;
  if (host) settings.host = *host;
  settings.dataRoot = data;
  settings.log = [](const std::string& line) { say(line); };
  settings.smsGateway = [](const std::string& phone, const std::string& kind, const std::string& code) {
    say("SMS to " + phone + " (" + kind + "): 验证码 " + code);
  };

  // Signals are taken by sigwait below, never by a thread of the server.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  // Thousands of clients may keep connections open: each is a descriptor.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }

  service::Service service(settings);
  bool seeded = false;
  if (!service.start(&error, &seeded)) {
    std::cerr << "kestova-service: " << error << "\n";
    return 1;
  }
  if (seeded && !settings.demoAccount.empty())
    // The password is a secret: the console names where it is set, never the value.
    say("demo member: account " + settings.demoAccount + ", password as set by DemoPassword in " +
        (resources / "service" / "Configuration.plist").string());
  say("data in " + data.string());
  say("listening on " + settings.host + ":" + std::to_string(service.port()));

  int received = 0;
  sigwait(&stopSignals, &received);
  say("stopping");
  service.stop();
  say("stopped");
  return 0;
}
