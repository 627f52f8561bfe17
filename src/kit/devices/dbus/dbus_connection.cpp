/*
 * Runs a GDBus connection on a thread with its own GLib main context and loop. open() connects on
 * the caller's thread first, connect() leaves that to the new thread, and both go through start().
 * post() queues tasks under a mutex and wakes the loop, which drains them in order; replies to
 * call() come back in the same loop, so handlers take turns with tasks. The destructor closes the
 * connection and quits the loop, while the shared state lives on until the thread has let go of
 * it.
 */
#include "kit/devices/dbus/dbus_connection.h"

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include "kit/runtime/thread_check.h"

namespace kit {

struct DBusConnection::Impl {
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  GDBusConnection* connection = nullptr;
  std::thread thread;
  std::thread::id threadId;
  std::mutex mutex;
  std::deque<std::function<void()>> tasks;
  bool drainScheduled = false;
  // Until the thread has tried to connect; then why it could not, if it could not.
  bool connecting = true;
  std::string unconnected;
  std::condition_variable tried;  // connecting ended
  // Tasks posted and calls made that have not finished (unfinished()).
  std::shared_ptr<std::atomic<size_t>> unfinished = std::make_shared<std::atomic<size_t>>(0);

  // Takes one task at a time under the lock and runs it with the lock released, so a task may
  // itself call post(). The flag is cleared under the same lock that finds the queue empty: a
  // concurrent post() either gets its task in before that and is served here, or sees false and
  // attaches a new source.
  static gboolean drain(gpointer data) {
    auto* self = static_cast<Impl*>(data);
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(self->mutex);
        if (self->tasks.empty()) {
          self->drainScheduled = false;
          return G_SOURCE_REMOVE;
        }
        task = std::move(self->tasks.front());
        self->tasks.pop_front();
      }
      task();
      // Lowered only after the task has returned. A task that posts another takes the count from 1
      // to 2 and back to 1, so a waiter never sees 0 in between.
      --*self->unfinished;
    }
  }
};

namespace {

// Takes over `error`: the text is copied out before it is freed, and the caller must not touch it
// again. Null gives "unknown error".
Error failure(const std::string& what, GError* error) {
  std::string text = DBusConnection::describe(error);
  if (error) g_error_free(error);
  return Error::make(kDBusErrorDomain, 1, what, text);
}

}  // namespace

// Leaves the ownership of `error` with the caller. Stripping edits the message in place, hence the
// copy. "GDBus.Error:org.example.Failed: no disk" comes out as "org.example.Failed: no disk"; a
// local error keeps its message as it is.
std::string DBusConnection::describe(const GError* error) {
  if (!error) return "unknown error";
  if (!g_dbus_error_is_remote_error(error)) return error->message ? error->message : "";
  // GDBus puts the remote name into the message already ("GDBus.Error:<name>: text").
  GError* copy = g_error_copy(error);
  g_dbus_error_strip_remote_error(copy);
  gchar* name = g_dbus_error_get_remote_error(error);
  std::string text = name ? std::string(name) + ": " : std::string();
  text += copy->message ? copy->message : "";
  g_free(name);
  g_error_free(copy);
  return text;
}

namespace {

// Blocks until the bus has answered or failed. The caller owns the returned reference, or on null
// the error.
GDBusConnection* connectTo(const std::string& address, GError** error) {
  if (address.empty()) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no address for the bus");
    return nullptr;
  }
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, error);
  // A bus that goes away must not end the process.
  if (connection) g_dbus_connection_set_exit_on_close(connection, FALSE);
  return connection;
}

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

BusAddresses BusAddresses::fromEnvironment() {
  // As libdbus and GIO find them, without starting a bus: a session bus is
  // never launched for us.
  BusAddresses buses{variable("DBUS_SESSION_BUS_ADDRESS"), variable("DBUS_SYSTEM_BUS_ADDRESS")};
  // With XDG_RUNTIME_DIR=/run/user/1000 this gives "unix:path=/run/user/1000/bus", provided that
  // path exists. Otherwise the address stays empty, which connectTo() turns into a "not found"
  // error.
  if (buses.session.empty()) {
    const std::string runtime = variable("XDG_RUNTIME_DIR");
    if (!runtime.empty() && g_file_test((runtime + "/bus").c_str(), G_FILE_TEST_EXISTS)) {
      // Some characters, such as a comma or semicolon, have a meaning in a D-Bus address, so the
      // path must be escaped.
      gchar* escaped = g_dbus_address_escape_value((runtime + "/bus").c_str());
      buses.session = std::string("unix:path=") + escaped;
      g_free(escaped);
    }
  }
  if (buses.system.empty()) buses.system = "unix:path=/var/run/dbus/system_bus_socket";
  return buses;
}

std::shared_ptr<DBusConnection> DBusConnection::open(const std::string& address, OptError* error) {
  GError* gerror = nullptr;
  GDBusConnection* connection = connectTo(address, &gerror);
  if (!connection) {
    // failure() frees the GError; without an `error` to fill, it has to be freed here instead.
    if (error) *error = failure("cannot connect to the D-Bus bus", gerror);
    else if (gerror) g_error_free(gerror);
    return nullptr;
  }
  return start(connection, nullptr);
}

std::shared_ptr<DBusConnection> DBusConnection::connect(const std::string& address) {
  // The address is captured by value because this runs on the new thread, possibly after connect()
  // has returned.
  return start(nullptr, [address](std::string* reason) {
    GError* error = nullptr;
    GDBusConnection* connection = connectTo(address, &error);
    if (!connection) *reason = "cannot connect to the D-Bus bus: " + describe(error);
    if (error) g_error_free(error);
    return connection;
  });
}

// Callers give either a finished connection or a function that makes one. The context and loop
// exist before the thread starts, so post() can attach sources to them straight away.
std::shared_ptr<DBusConnection> DBusConnection::start(GDBusConnection* connected,
                                                      std::function<GDBusConnection*(std::string* reason)> connect) {
  auto impl = std::make_unique<Impl>();
  impl->connection = connected;
  impl->connecting = !connected;
  impl->context = g_main_context_new();
  impl->loop = g_main_loop_new(impl->context, FALSE);
  std::shared_ptr<Impl> shared = std::move(impl);
  // The thread owns the state: the last owner of the connection may be a
  // task running on the thread itself.
  shared->thread = std::thread([shared, connect = std::move(connect)] {
    Impl* raw = shared.get();
    // GDBus delivers replies and signals to the thread-default context of the thread that asked
    // for them; this makes that context the one our loop runs.
    g_main_context_push_thread_default(raw->context);
    // Tasks posted meanwhile wait in the context until the bus answers (or not).
    if (connect) {
      std::string reason;
      GDBusConnection* connection = connect(&reason);
      // Locked only once the attempt is over, so post() and unconnected() are not held up by a
      // slow bus. The result and the end of `connecting` become visible together.
      std::lock_guard lock(raw->mutex);
      raw->connection = connection;
      raw->unconnected = connection ? std::string() : reason;
      raw->connecting = false;
      raw->tried.notify_all();
    }
    g_main_loop_run(raw->loop);
    // Replies still owed are cancelled by closing; let their handlers run.
    while (g_main_context_iteration(raw->context, FALSE)) {
    }
    g_main_context_pop_thread_default(raw->context);
    if (raw->connection) g_object_unref(raw->connection);
    g_main_loop_unref(raw->loop);
    g_main_context_unref(raw->context);
  });
  // Kept apart from the thread object, which reports no id once it is detached.
  shared->threadId = shared->thread.get_id();
  return std::make_shared<DBusConnection>(std::move(shared));
}

DBusConnection::DBusConnection(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

DBusConnection::~DBusConnection() {
  Impl* raw = impl_.get();
  // Closing and quitting happen on the connection's thread: at once when the destructor already
  // runs there, otherwise as a source in its context.
  g_main_context_invoke(
      raw->context,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<Impl*>(data);
        if (self->connection) g_dbus_connection_close(self->connection, nullptr, nullptr, nullptr);
        g_main_loop_quit(self->loop);
        return G_SOURCE_REMOVE;
      },
      raw);
  // A thread cannot join itself, so when a task drops the last reference the thread is detached
  // and finishes on its own.
  bool connecting = false;
  {
    std::lock_guard lock(raw->mutex);
    connecting = raw->connecting;
  }
  // A bus that has not answered yet may never answer: the thread ends once it
  // does (or with the process) and owns what it needs.
  if (isCurrent() || connecting) raw->thread.detach();
  else if (raw->thread.joinable()) raw->thread.join();
}

void DBusConnection::post(std::function<void()> task) {
  Impl* raw = impl_.get();
  bool schedule = false;
  // Counted before the task is visible to the thread; otherwise drain() could lower the count
  // first and wrap it below zero.
  ++*raw->unfinished;
  {
    std::lock_guard lock(raw->mutex);
    raw->tasks.push_back(std::move(task));
    schedule = !raw->drainScheduled;
    raw->drainScheduled = true;
  }
  // One source serves the whole queue: three posts made before the thread wakes attach a single
  // source.
  if (schedule) {
    GSource* source = g_idle_source_new();
    // Idle sources normally rank below other events; at default priority, tasks are not starved by
    // a stream of replies and signals.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, &Impl::drain, raw, nullptr);
    g_source_attach(source, raw->context);
    g_source_unref(source);
  }
}

size_t DBusConnection::unfinished() const { return impl_->unfinished->load(); }

// Bypasses the queue and is not counted in unfinished(). The source owns the heap copy of the task
// and deletes it when destroyed, whether or not it has fired.
void DBusConnection::postAfter(unsigned ms, std::function<void()> task) {
  GSource* source = g_timeout_source_new(ms);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_source_attach(source, impl_->context);
  g_source_unref(source);
}

bool DBusConnection::isCurrent() const { return std::this_thread::get_id() == impl_->threadId; }

GDBusConnection* DBusConnection::raw() const { return impl_->connection; }

// Wakes as soon as the attempt ends, either way. False means that time ran out or that connecting
// failed; unconnected() tells the two apart.
bool DBusConnection::answeredWithin(double seconds) const {
  std::unique_lock lock(impl_->mutex);
  impl_->tried.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return !impl_->connecting; });
  return impl_->connection != nullptr;
}

std::optional<std::string> DBusConnection::unconnected() const {
  std::lock_guard lock(impl_->mutex);
  if (impl_->connecting) return std::nullopt;
  // An empty reason stands for success, since connect() starts each failure's reason with a fixed
  // text.
  return impl_->unconnected.empty() ? std::nullopt : std::optional<std::string>(impl_->unconnected);
}

void DBusConnection::call(const std::string& destination, const std::string& path, const std::string& interface,
                          const std::string& method, GVariant* parameters, int timeoutMs, ReplyHandler done) {
  KS_ASSERT_ON(*this);
  // Read without the lock: the thread settles `connection` before its loop runs the first task.
  if (!impl_->connection) {
    // Sinking and then dropping a reference frees a floating variant and leaves a caller's own
    // reference intact, matching what GDBus does with the parameters.
    if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_CONNECTED, "%s", impl_->unconnected.c_str());
    // On this path the handler runs before call() returns, so the caller's state must be ready for
    // it beforehand.
    if (done) done(nullptr, error);
    g_error_free(error);
    return;
  }
  // Carries the handler through GDBus's untyped pointer, with its own share of the counter so that
  // the reply need not reach the Impl.
  struct Pending {
    ReplyHandler done;
    std::shared_ptr<std::atomic<size_t>> unfinished;
  };
  ++*impl_->unfinished;
  auto* pending = new Pending{std::move(done), impl_->unfinished};
  // A well-known name may be served by a program the bus starts on the first
  // call; a unique name is a connection that exists already or never will.
  const bool uniqueName = !destination.empty() && destination[0] == ':';
  g_dbus_connection_call(
      impl_->connection, destination.c_str(), path.c_str(), interface.c_str(), method.c_str(), parameters, nullptr,
      uniqueName ? G_DBUS_CALL_FLAGS_NO_AUTO_START : G_DBUS_CALL_FLAGS_NONE, timeoutMs, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (pending->done) pending->done(reply, error);
        if (reply) g_variant_unref(reply);
        if (error) g_error_free(error);
        // Comes after the handler, so follow-up calls made in it are counted before this one is
        // taken off.
        --*pending->unfinished;
      },
      pending);
}

// Answers 0 without a connection, which unsubscribe() ignores, so callers can pass the id back
// unchecked. GDBus runs the handler in the subscribing thread's context, so subscribe from the
// connection's thread. The handler is deleted once the subscription is gone.
unsigned DBusConnection::subscribe(const std::string& sender, const std::string& interface, const std::string& member,
                                   const std::string& path, SignalHandler handler) {
  auto orNull = [](const std::string& s) { return s.empty() ? nullptr : s.c_str(); };
  if (!impl_->connection) return 0;
  return g_dbus_connection_signal_subscribe(
      impl_->connection, orNull(sender), orNull(interface), orNull(member), orNull(path), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar* path, const gchar* interface, const gchar* member,
         GVariant* parameters,
         gpointer data) { (*static_cast<SignalHandler*>(data))(path, interface, member, parameters); },
      new SignalHandler(std::move(handler)), [](gpointer data) { delete static_cast<SignalHandler*>(data); });
}

void DBusConnection::unsubscribe(unsigned id) {
  if (id) g_dbus_connection_signal_unsubscribe(impl_->connection, id);
}

// Both GDBus callbacks end in the one handler: an appearing name passes its owner, a vanished or
// initially unowned one passes "". Without a connection the id is 0 and the handler is not called.
unsigned DBusConnection::watchName(const std::string& name, NameHandler handler) {
  if (!impl_->connection) return 0;
  return g_bus_watch_name_on_connection(
      impl_->connection, name.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar* owner, gpointer data) {
        (*static_cast<NameHandler*>(data))(owner ? owner : "");
      },
      [](GDBusConnection*, const gchar*, gpointer data) { (*static_cast<NameHandler*>(data))(""); },
      new NameHandler(std::move(handler)), [](gpointer data) { delete static_cast<NameHandler*>(data); });
}

void DBusConnection::unwatchName(unsigned id) {
  if (id) g_bus_unwatch_name(id);
}

}  // namespace kit
