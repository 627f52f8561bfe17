#pragma once
// A private D-Bus message bus for one test (a `dbus-daemon --session` of its
// own on a socket in a fresh folder) and the service processes the test
// starts on it (python3-dbusmock templates, gnome-keyring, fakes of its own)
// or installs for the bus to start on demand. Every wait is
// bounded: a daemon that cannot start fails the test with the reason instead
// of hanging. Processes started here are stopped by their process id.
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GVariant GVariant;

namespace kstest {

class PrivateBus {
 public:
  PrivateBus();  // check ok() / error() before use
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  const std::string& address() const { return address_; }
  const std::filesystem::path& folder() const { return folder_; }

  // Starts a process with `environment` added (the bus is both the session
  // and the system bus of the process); its id, or -1 with error() set.
  pid_t start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment = {},
              const std::string& standardInput = {});
  // Starts python3-dbusmock with a template (on the "system" bus for BlueZ)
  // and waits until it owns `name`.
  bool startMock(const std::string& templateName, const std::string& name, bool systemBus = false);
  // Lets the bus start `argv` (no quoting: plain words) when a call names
  // `name` and nobody owns it.
  bool installService(const std::string& name, const std::vector<std::string>& argv);
  bool hasOwner(const std::string& name);
  // Starts a service that owns `name` and never answers a call (one that
  // hangs) and waits until it owns the name.
  bool startSilent(const std::string& name);
  // The address of a socket that takes connections and never says a word (a
  // bus that hangs); it goes with the private bus.
  std::string muteAddress();
  // Holds the mock that owns `name` still (SIGSTOP): it keeps the name and
  // answers nothing until resumed (SIGCONT), as a daemon busy starting up.
  bool pauseMock(const std::string& name);
  bool resumeMock(const std::string& name);
  // Stops the mock that owns `name` and waits until the bus has seen it go.
  bool stopMock(const std::string& name);
  // Waits until `name` has an owner on the bus.
  bool waitForName(const std::string& name, double seconds = 120);
  // Stops one started process (SIGTERM, then SIGKILL after a bound).
  void stop(pid_t pid);

  // A blocking call with a bound, from the test's own connection; the reply
  // (to be unreffed) or null with error() set.
  GVariant* call(const std::string& destination, const std::string& path, const std::string& interface,
                 const std::string& method, GVariant* parameters, int timeoutMs = 5000);
  GDBusConnection* connection() const { return connection_; }

 private:
  std::string error_;
  std::filesystem::path folder_;
  std::string address_;
  pid_t daemon_ = -1;
  std::vector<pid_t> children_;
  std::map<std::string, pid_t> mocks_;  // by the name each owns
  GDBusConnection* connection_ = nullptr;
  int mute_ = -1;
};

}  // namespace kstest
