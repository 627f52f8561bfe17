#include "kit/devices/dbus/dbus_connection.h"

#include <gio/gio.h>

#include <deque>
#include <mutex>
#include <thread>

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
    }
  }
};

namespace {

Error failure(const std::string& what, GError* error) {
  std::string text = DBusConnection::describe(error);
  if (error) g_error_free(error);
  return Error::make(kDBusErrorDomain, 1, what, text);
}

}  // namespace

std::string DBusConnection::describe(const GError* error) {
  if (!error) return "unknown error";
  std::string text = error->message ? error->message : "";
  if (g_dbus_error_is_remote_error(error)) {
    gchar* name = g_dbus_error_get_remote_error(error);
    if (name) {
      text = std::string(name) + ": " + text;
      g_free(name);
    }
  }
  return text;
}

std::shared_ptr<DBusConnection> DBusConnection::open(Bus bus, OptError* error) {
  GError* gerror = nullptr;
  gchar* address =
      g_dbus_address_get_for_bus_sync(bus == Bus::system ? G_BUS_TYPE_SYSTEM : G_BUS_TYPE_SESSION, nullptr, &gerror);
  if (!address) {
    if (error) *error = failure("no D-Bus bus", gerror);
    else if (gerror) g_error_free(gerror);
    return nullptr;
  }
  auto connection = open(address, error);
  g_free(address);
  return connection;
}

std::shared_ptr<DBusConnection> DBusConnection::open(const std::string& address, OptError* error) {
  GError* gerror = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &gerror);
  if (!connection) {
    if (error) *error = failure("cannot connect to the D-Bus bus", gerror);
    else if (gerror) g_error_free(gerror);
    return nullptr;
  }
  // A bus that goes away must not end the process.
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  auto impl = std::make_unique<Impl>();
  impl->connection = connection;
  impl->context = g_main_context_new();
  impl->loop = g_main_loop_new(impl->context, FALSE);
  std::shared_ptr<Impl> shared = std::move(impl);
  // The thread owns the state: the last owner of the connection may be a
  // task running on the thread itself.
  shared->thread = std::thread([shared] {
    Impl* raw = shared.get();
    g_main_context_push_thread_default(raw->context);
    g_main_loop_run(raw->loop);
    // Replies still owed are cancelled by closing; let their handlers run.
    while (g_main_context_iteration(raw->context, FALSE)) {
    }
    g_main_context_pop_thread_default(raw->context);
    g_object_unref(raw->connection);
    g_main_loop_unref(raw->loop);
    g_main_context_unref(raw->context);
  });
  shared->threadId = shared->thread.get_id();
  return std::make_shared<DBusConnection>(std::move(shared));
}

DBusConnection::DBusConnection(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

DBusConnection::~DBusConnection() {
  Impl* raw = impl_.get();
  g_main_context_invoke(
      raw->context,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<Impl*>(data);
        g_dbus_connection_close(self->connection, nullptr, nullptr, nullptr);
        g_main_loop_quit(self->loop);
        return G_SOURCE_REMOVE;
      },
      raw);
  if (isCurrent()) raw->thread.detach();
  else if (raw->thread.joinable()) raw->thread.join();
}

void DBusConnection::post(std::function<void()> task) {
  Impl* raw = impl_.get();
  bool schedule = false;
  {
    std::lock_guard lock(raw->mutex);
    raw->tasks.push_back(std::move(task));
    schedule = !raw->drainScheduled;
    raw->drainScheduled = true;
  }
  if (schedule) {
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, &Impl::drain, raw, nullptr);
    g_source_attach(source, raw->context);
    g_source_unref(source);
  }
}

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

void DBusConnection::call(const std::string& destination, const std::string& path, const std::string& interface,
                          const std::string& method, GVariant* parameters, int timeoutMs, ReplyHandler done) {
  auto* handler = new ReplyHandler(std::move(done));
  g_dbus_connection_call(
      impl_->connection, destination.c_str(), path.c_str(), interface.c_str(), method.c_str(), parameters, nullptr,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, timeoutMs, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<ReplyHandler> handler(static_cast<ReplyHandler*>(data));
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (*handler) (*handler)(reply, error);
        if (reply) g_variant_unref(reply);
        if (error) g_error_free(error);
      },
      handler);
}

unsigned DBusConnection::subscribe(const std::string& sender, const std::string& interface, const std::string& member,
                                   const std::string& path, SignalHandler handler) {
  auto orNull = [](const std::string& s) { return s.empty() ? nullptr : s.c_str(); };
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

}  // namespace kit
