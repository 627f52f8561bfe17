/*
 * Keeps passwords in the desktop's Secret Service through libsecret and falls back to the keychain
 * file while no service answers. Each public call takes the mutex and asks keyringLocked for the
 * state: absent sends it to the file, locked refuses new secrets, and open first moves the file's
 * items into the keyring. The methods named Locked expect that mutex to be held. Any of them may
 * drop service_ through lostLocked when the service stops answering, so callers look at service_
 * again after a call that can fail.
 */
#include "kit/store/secret_service_keychain.h"

#include <libsecret/secret.h>

#include <chrono>
#include <cstdio>

namespace kit {

namespace {

// Bounds both the connection attempt and, as the proxy's default timeout, the later calls made
// through the service proxy.
constexpr int kTimeoutMs = 5000;
// A service that did not answer is asked again only after this long, so a
// machine without one does not wait on every call.
constexpr double kRetrySeconds = 30;

// A steady clock, so setting the system time neither shortens nor stretches the wait before a
// retry.
double monotonicSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Owns the lookup table for one item. The table frees its keys and values with g_free, so even the
// literal keys must be duplicated.
struct Attributes {
  GHashTable* table;
  Attributes(const std::string& service, const std::string& account)
      : table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free)) {
    g_hash_table_insert(table, g_strdup("service"), g_strdup(service.c_str()));
    g_hash_table_insert(table, g_strdup("account"), g_strdup(account.c_str()));
  }
  ~Attributes() { g_hash_table_unref(table); }
};

// The schema borrows the name's characters, so `name` must outlive it; callers pass the member
// schemaName_, not a temporary. The attribute entries after the second stay zeroed, which ends the
// list.
SecretSchema schemaNamed(const std::string& name) {
  SecretSchema schema{};
  schema.name = name.c_str();
  schema.flags = SECRET_SCHEMA_NONE;
  schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
  schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
  return schema;
}

// The service is gone or does not answer in time: the file serves meanwhile.
bool noAnswer(const GError* error) {
  return error && (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                   g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
                   g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
                   g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
                   g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT) ||
                   g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_DISCONNECTED) ||
                   g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
                   g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED));
}

// A bus connection that gives up after kTimeoutMs (a bus that accepts and
// never answers would otherwise hold the keychain's queue for ever).
GDBusConnection* connectWithin(const std::string& address, GError** error) {
  // The asynchronous connect reports to the context that is the thread's default when it starts. A
  // private one is pushed first, so the loop below runs only this attempt's events and needs no
  // main loop.
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  GCancellable* cancellable = g_cancellable_new();
  struct Outcome {
    GDBusConnection* connection = nullptr;
    GError* error = nullptr;
    bool done = false;
  } outcome;
  g_dbus_connection_new_for_address(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancellable,
      [](GObject*, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<Outcome*>(data);
        out->connection = g_dbus_connection_new_for_address_finish(result, &out->error);
        out->done = true;
      },
      &outcome);
  GSource* timeout = g_timeout_source_new(kTimeoutMs);
  g_source_set_callback(
      timeout,
      [](gpointer data) -> gboolean {
        // Cancelling does not end the wait itself: the connect still finishes through its
        // callback, with a cancelled error. Only that callback sets `done`, so `outcome` on the
        // stack is never written after the function returns.
        g_cancellable_cancel(static_cast<GCancellable*>(data));
        return G_SOURCE_REMOVE;
      },
      cancellable, nullptr);
  g_source_attach(timeout, context);
  while (!outcome.done) g_main_context_iteration(context, TRUE);
  // When the connection came first the timer is still attached and must be destroyed before the
  // cancellable it points to is released.
  g_source_destroy(timeout);
  g_source_unref(timeout);
  g_object_unref(cancellable);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  // Only the timer cancels, so a cancelled error here means the time ran out, and it is reported
  // as that.
  if (outcome.error && g_error_matches(outcome.error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    g_clear_error(&outcome.error);
    outcome.error = g_error_new(G_IO_ERROR, G_IO_ERROR_TIMED_OUT, "the bus did not answer within %d ms", kTimeoutMs);
  }
  *error = outcome.error;
  return outcome.connection;
}

// The message without GDBus's "GDBus.Error:" prefix, the remote name once.
std::string reasonOf(const GError* error) {
  // Stripping edits the message in place, so it is done on a copy.
  // "GDBus.Error:org.freedesktop.DBus.Error.NoReply: late" is stripped to "late", then gets the
  // remote name in front again. A local error has no remote name and keeps its message as it is.
  GError* copy = g_error_copy(error);
  if (g_dbus_error_is_remote_error(copy)) g_dbus_error_strip_remote_error(copy);
  gchar* name = g_dbus_error_get_remote_error(error);
  std::string text = name ? std::string(name) + ": " : std::string();
  text += copy->message ? copy->message : "";
  g_free(name);
  g_error_free(copy);
  return text;
}

// Takes ownership of `error` and frees it, so a caller must not read it afterwards; null gives an
// empty reason.
Error keychainError(long code, const std::string& text, GError* error) {
  // The service's message names the failure, never the secret.
  std::string reason = error ? reasonOf(error) : "";
  if (error) g_error_free(error);
  return Error::make(kKeychainErrorDomain, code, text, reason);
}

}  // namespace

SecretServiceKeychain::SecretServiceKeychain(std::string schemaName, std::shared_ptr<FileKeychain> fallback,
                                             std::string busAddress)
    : schemaName_(std::move(schemaName)), fallback_(std::move(fallback)), busAddress_(std::move(busAddress)) {}

SecretServiceKeychain::~SecretServiceKeychain() {
  if (service_) g_object_unref(service_);
}

// Returns the service, connecting first if need be, or null when none answers. The pointer is
// borrowed from service_ and lasts until lostLocked drops it.
SecretService* SecretServiceKeychain::serviceLocked() {
  if (service_) return service_;
  // After a failure at 100 s, calls before 130 s return at once without touching the bus.
  if (monotonicSeconds() < retryAfter_) return nullptr;
  GError* error = nullptr;
  GDBusConnection* connection = nullptr;
  // With no address nothing is tried and `error` stays null, which lostLocked reports as no
  // session bus.
  if (!busAddress_.empty()) connection = connectWithin(busAddress_, &error);
  if (connection) {
    // Otherwise GDBus would end the whole process when the bus goes away.
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    // Made over this connection as a plain proxy (libsecret's own
    // initialisation insists on a bus of its choosing, and it names the
    // service's object itself), then asked for a session.
    auto* service = static_cast<SecretService*>(g_object_new(SECRET_TYPE_SERVICE, "g-connection", connection, nullptr));
    // The proxy holds its own reference to the connection, so this one can go.
    g_object_unref(connection);
    // Set before the session is asked for, so that request is bounded too.
    g_dbus_proxy_set_default_timeout(G_DBUS_PROXY(service), kTimeoutMs);
    if (!secret_service_ensure_session_sync(service, nullptr, &error)) {
      g_object_unref(service);
      service = nullptr;
    }
    if (service) {
      service_ = service;
      // A working connection rearms the message, so a later loss is reported once more.
      reportedAbsent_ = false;
      return service_;
    }
  }
  lostLocked(error);
  if (error) g_error_free(error);
  return nullptr;
}

// Forgets the service and starts the retry wait. It prints only the first loss since the last good
// connection, and only reads `error`, which the caller still has to free.
void SecretServiceKeychain::lostLocked(const GError* error) {
  if (service_) g_object_unref(service_);
  service_ = nullptr;
  retryAfter_ = monotonicSeconds() + kRetrySeconds;
  if (reportedAbsent_) return;
  reportedAbsent_ = true;
  std::fprintf(stderr, "kit: no Secret Service answers (%s); passwords stay in the keychain file\n",
               error ? reasonOf(error).c_str() : "no session bus");
}

SecretServiceKeychain::Keyring SecretServiceKeychain::keyringLocked() {
  SecretService* service = serviceLocked();
  if (!service) return Keyring::absent;
  GError* error = nullptr;
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  Keyring state = Keyring::locked;  // no default keyring: nowhere to save without asking the member
  if (collection) {
    // Looking at the lock state raises no prompt, so a locked keyring is reported rather than
    // opened.
    state = secret_collection_get_locked(collection) ? Keyring::locked : Keyring::open;
    g_object_unref(collection);
  } else if (noAnswer(error)) {
    // The service went away or hangs (not locked): ask again later, the file meanwhile.
    lostLocked(error);
    state = Keyring::absent;
  }
  if (error) g_error_free(error);
  // Runs on each call that finds the keyring open, so items saved to the file during an outage
  // move at the next use. Once the file is empty there is nothing to do.
  if (state == Keyring::open) moveFileItemsLocked();
  return service_ ? state : Keyring::absent;  // it may have stopped answering while moving them
}

// Each secret is stored in the keyring before its file copy is deleted, so an interruption leaves
// it in two places rather than none. The first failure ends the pass, which avoids waiting out a
// timeout for every remaining item.
void SecretServiceKeychain::moveFileItemsLocked() {
  for (const auto& item : fallback_->items()) {
    if (storeLocked(item.service, item.account, item.secret)) return;  // kept in the file; tried again later
    fallback_->deletePassword(item.service, item.account);
  }
}

// Needs service_ to be set. On failure service_ tells the caller which kind it was: null when the
// service stopped answering, still set when it refused.
OptError SecretServiceKeychain::storeLocked(const std::string& service, const std::string& account,
                                            const std::string& secret) {
  const SecretSchema schema = schemaNamed(schemaName_);
  Attributes attributes(service, account);
  SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
  // The label is what keyring tools display, so it carries the account and service but not the
  // secret.
  const std::string label = account + " (" + service + ")";
  GError* error = nullptr;
  const bool stored = secret_service_store_sync(service_, &schema, attributes.table, SECRET_COLLECTION_DEFAULT,
                                                label.c_str(), value, nullptr, &error);
  secret_value_unref(value);
  // lostLocked reads the error, so it comes before keychainError, which frees it.
  if (!stored && noAnswer(error)) lostLocked(error);
  if (!stored) return keychainError(-25300, "钥匙串无法写入", error);
  return std::nullopt;
}

OptError SecretServiceKeychain::setPassword(const std::string& service, const std::string& account,
                                            const std::string& secret) {
  std::lock_guard lock(mutex_);
  // An open keyring has by now received the file's items, perhaps an older secret for this same
  // account; the store below then replaces it.
  switch (keyringLocked()) {
    case Keyring::absent: return fallback_->setPassword(service, account, secret);
    case Keyring::locked:
      // Saving it in the clear instead would defeat the keyring.
      return Error::make(kKeychainErrorDomain, -25308, "钥匙串已锁定", "the desktop keyring is locked");
    case Keyring::open: break;
  }
  if (auto error = storeLocked(service, account, secret)) {
    // The keyring stopped answering meanwhile: the file, as for no keyring.
    if (!service_) return fallback_->setPassword(service, account, secret);
    return error;
  }
  fallback_->deletePassword(service, account);  // no older copy stays in the clear
  return std::nullopt;
}

// Searches the keyring even when it is locked, and turns to the file when nothing readable is
// found. An empty secret in the keyring still counts as found.
std::optional<std::string> SecretServiceKeychain::password(const std::string& service, const std::string& account) {
  std::lock_guard lock(mutex_);
  if (keyringLocked() == Keyring::absent) return fallback_->password(service, account);
  const SecretSchema schema = schemaNamed(schemaName_);
  Attributes attributes(service, account);
  GError* error = nullptr;
  // Unlocked items only: no prompt is raised.
  GList* items =
      secret_service_search_sync(service_, &schema, attributes.table, SECRET_SEARCH_LOAD_SECRETS, nullptr, &error);
  if (noAnswer(error)) lostLocked(error);
  if (error) g_error_free(error);
  std::optional<std::string> found;
  for (GList* it = items; it && !found; it = it->next) {
    SecretValue* value = secret_item_get_secret(SECRET_ITEM(it->data));
    // A locked item has no secret loaded, so it is passed over and the next match is tried.
    if (!value) continue;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    // Copied by its length, so zero bytes inside are kept, and before the value and the list are
    // released.
    found = std::string(bytes, length);
    secret_value_unref(value);
  }
  g_list_free_full(items, g_object_unref);
  // What the file still holds (saved while no service answered).
  return found ? found : fallback_->password(service, account);
}

OptError SecretServiceKeychain::deletePassword(const std::string& service, const std::string& account) {
  std::lock_guard lock(mutex_);
  // The file goes first because keyringLocked may move its items into the keyring, and the one
  // being deleted should not travel along.
  OptError fileError = fallback_->deletePassword(service, account);
  if (keyringLocked() == Keyring::absent) return fileError;
  const SecretSchema schema = schemaNamed(schemaName_);
  Attributes attributes(service, account);
  GError* error = nullptr;
  // Without SECRET_SEARCH_ALL only the first match would come back, and duplicates would survive
  // the deletion.
  GList* items = secret_service_search_sync(service_, &schema, attributes.table, SECRET_SEARCH_ALL, nullptr, &error);
  OptError result;
  if (error) result = keychainError(-25300, "钥匙串无法写入", error);
  for (GList* it = items; it; it = it->next) {
    SecretItem* item = SECRET_ITEM(it->data);
    // A locked item is reported but does not stop the loop, so the other matches are still
    // deleted. With several failures the last one is returned.
    if (secret_item_get_locked(item)) {
      result = Error::make(kKeychainErrorDomain, -25308, "钥匙串已锁定", "the desktop keyring is locked");
      continue;
    }
    GError* deleteError = nullptr;
    if (!secret_item_delete_sync(item, nullptr, &deleteError))
      result = keychainError(-25300, "钥匙串无法写入", deleteError);
  }
  g_list_free_full(items, g_object_unref);
  // A keyring failure takes precedence over one from the file; no match in either place is a
  // success.
  return result ? result : fileError;
}

// True for a locked keyring as well, since the service did answer. This is more than a query: it
// may connect, wait up to the timeout, and move the file's items.
bool SecretServiceKeychain::reachesSecretService() {
  std::lock_guard lock(mutex_);
  return keyringLocked() != Keyring::absent;
}

}  // namespace kit
