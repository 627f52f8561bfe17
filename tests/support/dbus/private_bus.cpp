/*
 * Gives a test its own dbus-daemon in a temporary folder, plus the child processes that live on
 * that bus. The constructor writes the configuration, starts the daemon and connects; after that,
 * services are forked as children or described in files the daemon reads. Readiness is judged by
 * polling the bus for a name's owner, since a successful fork says nothing about the program.
 * Failures are gathered in one error text that later successes do not clear, so ok() stays false
 * after the first. Teardown ends the services, then the connection, then the daemon, then the
 * folder.
 */
#include "dbus/private_bus.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

namespace kstest {

namespace {

using Clock = std::chrono::steady_clock;

// Also reaps the child when it has ended. ECHILD means there is no such child left to wait for,
// which counts as ended; a result of 0 means it still runs.
bool exited(pid_t pid) {
  int status = 0;
  const pid_t r = waitpid(pid, &status, WNOHANG);
  return r == pid || (r < 0 && errno == ECHILD);
}

}  // namespace

PrivateBus::PrivateBus() {
  char templ[] = "/tmp/ks-dbus-XXXXXX";
  if (!mkdtemp(templ)) {
    error_ = "cannot make a folder for the private bus";
    return;
  }
  folder_ = templ;
  const std::string socket = (folder_ / "bus").string();
  // Set before the first start(), which copies it into every child's environment.
  address_ = "unix:path=" + socket;
  // One service directory, empty until a test installs a service: until then
  // nothing is started on demand, so a service the test did not start is absent.
  std::filesystem::create_directories(folder_ / "services");
  const auto config = folder_ / "bus.conf";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the daemon reads it.
  std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>session</type><listen>"
                        << address_ << "</listen><auth>EXTERNAL</auth><servicedir>" << (folder_ / "services").string()
                        << "</servicedir><policy context=\"default\">"
                           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                           "<allow own=\"*\"/></policy></busconfig>\n";
  daemon_ = start({"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--nopidfile"});
  if (daemon_ < 0) return;
  std::erase(children_, daemon_);  // stopped last, after every service on it
  // Bounded: the socket appears and a connection says hello.
  const auto deadline = Clock::now() + std::chrono::seconds(120);
  GError* error = nullptr;
  while (Clock::now() < deadline) {
    if (exited(daemon_)) {
      // The process is already reaped, so the destructor must not signal its old id.
      daemon_ = -1;
      error_ = "dbus-daemon ended at start (is the dbus-daemon package installed?)";
      return;
    }
    // The socket file can exist before the daemon accepts connections, so a failed connection is
    // dropped and tried again 10 ms later.
    if (std::filesystem::exists(socket)) {
      connection_ = g_dbus_connection_new_for_address_sync(
          address_.c_str(),
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, &error);
      if (connection_) break;
      g_clear_error(&error);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!connection_) {
    error_ = "the private dbus-daemon did not answer within 120 s";
    return;
  }
  g_dbus_connection_set_exit_on_close(connection_, FALSE);
}

PrivateBus::~PrivateBus() {
  if (mute_ >= 0) ::close(mute_);
  // A copy, because stop() erases from children_ while this loop runs. The newest child goes
  // first.
  const auto children = children_;
  for (auto it = children.rbegin(); it != children.rend(); ++it) stop(*it);
  if (connection_) {
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
  if (daemon_ > 0) stop(daemon_);
  std::error_code ec;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
}

pid_t PrivateBus::start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
                        const std::string& standardInput) {
  // Everything the child needs is made here: between fork and exec in a
  // process with threads only async-signal-safe calls are sound (a setenv or
  // malloc there can wait forever on a lock another thread held at the fork).
  std::map<std::string, std::string> variables;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const size_t eq = entry.find('=');
    if (eq != std::string::npos) variables[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  variables.erase("DISPLAY");
  variables.erase("WAYLAND_DISPLAY");
  variables["DBUS_SESSION_BUS_ADDRESS"] = address_;
  variables["DBUS_SYSTEM_BUS_ADDRESS"] = address_;
  // Applied last, so a caller can replace the bus addresses or put a display variable back.
  for (const auto& [key, value] : environment) variables[key] = value;
  std::vector<std::string> entries;
  for (const auto& [key, value] : variables) entries.push_back(key + "=" + value);
  std::vector<char*> envp, args;
  // The pointers are taken once entries is complete: a later push_back could move the strings and
  // leave them dangling.
  for (auto& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::string program = argv.front();
  // execve does not search PATH, so the lookup happens here, with the test's own PATH. A name not
  // found is passed on as it is.
  if (gchar* found = g_find_program_in_path(program.c_str())) {
    program = found;
    g_free(found);
  }
  const bool quiet = !getenv("KS_DBUS_VERBOSE");
  int input[2] = {-1, -1};
  if (pipe2(input, O_CLOEXEC) != 0) {
    error_ = "cannot make a pipe";
    return -1;
  }
  // The death signal set in the child follows the thread that forks, not the whole process: a
  // child started from a short-lived thread ends with that thread.
  pid_t pid = fork();
  if (pid == 0) {
    // Ends with the test, even one that aborts.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    dup2(input[0], 0);
    if (quiet) {
      int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, 1);
    }
    // Nothing of the test's own (its service's connections) goes along.
    close_range(3, ~0U, 0);
    execve(program.c_str(), args.data(), envp.data());
    // A failed exec shows only as exit code 127; start() has still returned a valid id.
    _exit(127);
  }
  close(input[0]);
  if (pid < 0) {
    close(input[1]);
    error_ = "cannot start " + argv.front();
    return -1;
  }
  if (!standardInput.empty()) {
    ssize_t n = write(input[1], standardInput.data(), standardInput.size());
    (void)n;
  }
  // Closing the write end lets the child read end of file after the text, or at once when there is
  // none.
  close(input[1]);
  children_.push_back(pid);
  return pid;
}

bool PrivateBus::startMock(const std::string& templateName, const std::string& name, bool systemBus) {
  if (!ok()) return false;
  // Debian's python3 (the package's module is installed for it), whatever `python3` is on the path.
  std::vector<std::string> argv{"/usr/bin/python3", "-m", "dbusmock", "--template", templateName};
  // Index 3 is just after the module name, giving "-m dbusmock --system --template ...": earlier,
  // Python would take the option for its own.
  if (systemBus) argv.insert(argv.begin() + 3, "--system");
  const pid_t pid = start(argv);
  if (pid < 0) return false;
  // Recorded before the wait, so stopMock() can also end a mock that never took its name.
  mocks_[name] = pid;
  if (waitForName(name)) return true;
  error_ = "python3-dbusmock (" + templateName + ") did not take " + name +
           " within the bound (is python3-dbusmock installed?)";
  return false;
}

bool PrivateBus::pauseMock(const std::string& name) {
  auto it = mocks_.find(name);
  return it != mocks_.end() && ::kill(it->second, SIGSTOP) == 0;
}

bool PrivateBus::resumeMock(const std::string& name) {
  auto it = mocks_.find(name);
  return it != mocks_.end() && ::kill(it->second, SIGCONT) == 0;
}

bool PrivateBus::installService(const std::string& name, const std::vector<std::string>& argv) {
  if (!ok()) return false;
  std::string exec;
  for (const auto& a : argv) exec += (exec.empty() ? "" : " ") + a;
  std::ofstream(folder_ / "services" / (name + ".service"))
      << "[D-BUS Service]\nName=" << name << "\nExec=" << exec << "\n";
  // The daemon is told to read its configuration again, so that it takes in the new service file.
  GVariant* reply =
      call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReloadConfig", nullptr);
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
}

// The wait works although the service answers nothing, because the bus daemon itself says who owns
// a name.
bool PrivateBus::startSilent(const std::string& name) {
  return start({"/usr/bin/python3", std::string(KS_DBUS_FAKES_DIR) + "/silent_service.py", name}) > 0 &&
         waitForName(name);
}

std::string PrivateBus::muteAddress() {
  const auto path = folder_ / "mute";
  if (mute_ < 0) {
    // Nothing ever accepts on this socket: the kernel completes connections into the backlog, so a
    // client connects and then waits for an answer. Later calls reuse the socket.
    mute_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (mute_ < 0 || ::bind(mute_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(mute_, 8) != 0)
      error_ = "cannot make a mute socket";
  }
  return "unix:path=" + path.string();
}

// Asks without going through call(), so a failed poll reads as "no owner" and leaves error_ alone.
// Asking about a name does not start its service.
bool PrivateBus::hasOwner(const std::string& name) {
  GVariant* reply = g_dbus_connection_call_sync(
      connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  gboolean owned = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  return owned;
}

// With zero or negative seconds it returns false without asking. One slow query can overrun the
// bound by up to its own 2 s timeout.
bool PrivateBus::waitForName(const std::string& name, double seconds) {
  if (!connection_) return false;
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < deadline) {
    if (hasOwner(name)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

bool PrivateBus::stopMock(const std::string& name) {
  auto it = mocks_.find(name);
  if (it == mocks_.end()) return false;
  stop(it->second);
  mocks_.erase(it);
  // The process is gone by now, but the bus drops the name only once it notices the closed
  // connection.
  const auto deadline = Clock::now() + std::chrono::seconds(120);
  while (Clock::now() < deadline) {
    if (!hasOwner(name)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void PrivateBus::stop(pid_t pid) {
  // Guards the -1 of a failed start: kill() with 0 or -1 would signal a whole group or every
  // process it may reach.
  if (pid <= 0) return;
  std::erase(children_, pid);
  // A mock paused by SIGSTOP leaves SIGTERM pending, so it ends only by the SIGKILL after 5 s.
  kill(pid, SIGTERM);
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < deadline) {
    if (exited(pid)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
}

GVariant* PrivateBus::call(const std::string& destination, const std::string& path, const std::string& interface,
                           const std::string& method, GVariant* parameters, int timeoutMs) {
  if (!connection_) {
    // GIO takes over floating parameters when a call is made; with no connection they are sunk and
    // released here, so the caller's duty is the same either way.
    if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
    return nullptr;
  }
  GError* error = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(connection_, destination.c_str(), path.c_str(), interface.c_str(), method.c_str(),
                                  parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, timeoutMs, nullptr, &error);
  if (!reply) {
    error_ = method + ": " + (error ? error->message : "no reply");
    g_clear_error(&error);
  }
  return reply;
}

}  // namespace kstest
