#pragma once
// One connection to a D-Bus message bus (GLib's GDBus) with a thread of its
// own: every call, reply and signal of the connection runs on that thread,
// one at a time and in the order posted, so the state of a backend built on
// it needs no lock. Nothing here blocks the main thread.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/foundation/error.h"

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GVariant GVariant;
typedef struct _GError GError;

namespace kit {

inline constexpr const char* kDBusErrorDomain = "kit.dbus";

// The addresses of the desktop's buses, read once, before the process's
// first thread starts: connections are made to these, so no thread reads
// the environment afterwards. Empty: no such bus.
struct BusAddresses {
  std::string session;  // DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus where it exists
  std::string system;   // DBUS_SYSTEM_BUS_ADDRESS, else the system's well-known socket
  static BusAddresses fromEnvironment();
};

class DBusConnection final : public std::enable_shared_from_this<DBusConnection> {
 public:
  // Replies and signals; `reply` is null exactly when `error` is set. Both
  // are borrowed for the call.
  using ReplyHandler = std::function<void(GVariant* reply, const GError* error)>;
  // The name's owner (a unique name), empty while nobody owns it.
  using NameHandler = std::function<void(const std::string& owner)>;
  using SignalHandler = std::function<void(const std::string& path, const std::string& interface,
                                           const std::string& member, GVariant* parameters)>;

  // Connects to the bus at `address` (a D-Bus address; empty: none).
  // Nothing, with the reason in `error`, when there is no such bus.
  static std::shared_ptr<DBusConnection> open(const std::string& address, OptError* error = nullptr);
  // The same without waiting: the connection's thread connects, and what is
  // posted meanwhile runs once the bus has answered. Where it cannot connect,
  // calls fail at once with the reason (also in unconnected()).
  static std::shared_ptr<DBusConnection> connect(const std::string& address);
  ~DBusConnection();
  DBusConnection(const DBusConnection&) = delete;
  DBusConnection& operator=(const DBusConnection&) = delete;

  // Runs `task` on the connection's thread after what is posted already.
  void post(std::function<void()> task);
  // Runs `task` on the connection's thread once `ms` milliseconds have passed.
  void postAfter(unsigned ms, std::function<void()> task);
  bool isCurrent() const;
  // Tasks posted and calls made that have not finished (a call until its
  // reply handler has run): a test's loop waits for them before it moves
  // the clock on.
  size_t unfinished() const;

  // On the connection's thread only. `parameters` is consumed when floating;
  // the reply handler runs on the connection's thread. A call to a
  // well-known name lets the bus start the program that serves it.
  void call(const std::string& destination, const std::string& path, const std::string& interface,
            const std::string& method, GVariant* parameters, int timeoutMs, ReplyHandler done);
  // Signals from `sender` (a well-known name is followed to its owner);
  // empty texts match anything. Answers an id for unsubscribe().
  unsigned subscribe(const std::string& sender, const std::string& interface, const std::string& member,
                     const std::string& path, SignalHandler handler);
  void unsubscribe(unsigned id);
  // On the connection's thread: `handler` gets the owner of `name` once it is
  // known and again whenever it changes (no program is started for it).
  // Answers an id for unwatchName().
  unsigned watchName(const std::string& name, NameHandler handler);
  void unwatchName(unsigned id);
  // Null until connected (and for good where connecting failed).
  GDBusConnection* raw() const;
  // Whether the bus has answered (connected), waiting at most `seconds` for
  // it: for a caller that must know before it starts something that would
  // wait on the same bus without a bound.
  bool answeredWithin(double seconds) const;
  // Nothing while connecting or connected; why connecting failed otherwise.
  std::optional<std::string> unconnected() const;

  // The text of a D-Bus error, with its remote name when there is one.
  static std::string describe(const GError* error);

  struct Impl;
  explicit DBusConnection(std::shared_ptr<Impl> impl);

 private:
  static std::shared_ptr<DBusConnection> start(GDBusConnection* connected,
                                               std::function<GDBusConnection*(std::string* reason)> connect);
  std::shared_ptr<Impl> impl_;
};

}  // namespace kit
