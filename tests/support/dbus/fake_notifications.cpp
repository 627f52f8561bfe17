/*
 * Runs a Python process that plays the desktop's notification service on the test's private bus,
 * at once or when the bus first needs it. Later steering and questions go by D-Bus call to a
 * control interface on the same object. No record is kept on this side, so each look at the calls
 * fetches the list anew.
 */
#include "dbus/fake_notifications.h"

#include <gio/gio.h>

namespace kstest {

namespace {

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kControl = "org.kestova.FakeNotifications";

}  // namespace

std::vector<std::string> FakeNotifications::command(bool hold) const {
  std::vector<std::string> argv{"/usr/bin/python3", std::string(KS_DBUS_FAKES_DIR) + "/fake_notifications.py"};
  if (hold) argv.push_back("--hold");
  return argv;
}

bool FakeNotifications::start(bool hold) { return bus_.start(command(hold)) > 0 && bus_.waitForName(kName); }

bool FakeNotifications::installOnDemand(bool hold) { return bus_.installService(kName, command(hold)); }

// Any reply counts as success and its content is dropped; an error or timeout gives false, with
// the reason in the bus's error().
bool FakeNotifications::control(const char* method, GVariant* parameters) {
  GVariant* reply = bus_.call(kName, kPath, kControl, method, parameters);
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
}

bool FakeNotifications::hold(bool on) { return control("Hold", g_variant_new("(b)", on)); }

bool FakeNotifications::release() { return control("Release", nullptr); }

std::vector<FakeNotifications::Call> FakeNotifications::calls() {
  std::vector<Call> out;
  if (!bus_.hasOwner(kName)) return out;  // not started: asking would start it
  GVariant* reply = bus_.call(kName, kPath, kControl, "Calls", nullptr);
  if (!reply) return out;
  GVariantIter* iter = nullptr;
  g_variant_get(reply, "(a(ssu))", &iter);
  // The &s in the format lends pointers into the reply, so each row must be copied into strings
  // before the reply is released.
  const gchar* method = nullptr;
  const gchar* body = nullptr;
  guint32 id = 0;
  while (g_variant_iter_next(iter, "(&s&su)", &method, &body, &id)) out.push_back({method, body, id});
  g_variant_iter_free(iter);
  g_variant_unref(reply);
  return out;
}

}  // namespace kstest
