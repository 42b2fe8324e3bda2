// The Secret Service through libsecret's asynchronous calls, each run on its own main
// context on the calling thread and cancelled after the time-out, so a keyring that is
// locked (and would prompt) or absent never holds the caller up for longer than that.
#include <libsecret/secret.h>

#include <functional>

#include "backup/credential_store.h"
#include "core/logging.h"

namespace nuvra::backup {

namespace {

// The asynchronous calls may still read the schema after the function that started them has
// returned, so it has static storage. With SECRET_SCHEMA_NONE the schema name takes part in
// matching: changing it would leave keys stored earlier unfound.
const SecretSchema* schema() {
  static const SecretSchema definition = {"app.nuvra.BackupMasterKey",
                                          SECRET_SCHEMA_NONE,
                                          {{"entry", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                          0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &definition;
}

// Carries the outcome from the callback to the waiting loop. It lives on the heap because a late
// callback may still write to it after run_call has given up and returned.
struct Pending {
  bool done = false;
  GAsyncResult* result = nullptr;
};

// GLib only lends the result for the length of the callback, while run_call reads it after its
// loop, so a reference is taken here and released there.
void on_ready(GObject*, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  pending->result = G_ASYNC_RESULT(g_object_ref(result));
  pending->done = true;
}

gboolean cancel_call(gpointer cancellable) {
  g_cancellable_cancel(G_CANCELLABLE(cancellable));
  return G_SOURCE_REMOVE;
}

// Being dispatched is its whole effect: a blocking iteration returns, and the loop in run_call
// looks at the time again.
gboolean wake_only(gpointer) { return G_SOURCE_REMOVE; }

using Start = std::function<void(GHashTable* attributes, GCancellable*, GAsyncReadyCallback, gpointer)>;
using Finish = std::function<void(GAsyncResult*, GError**)>;

// Runs one call to completion or time-out; false when it failed (the error is logged).
bool run_call(const char* what, const std::string& entry, const Start& start, const Finish& finish) {
  GMainContext* context = g_main_context_new();
  // Must come before start: GLib delivers the callback to the context that is the thread's default
  // when the call begins, and the loop below runs this context alone.
  g_main_context_push_thread_default(context);
  GCancellable* cancellable = g_cancellable_new();
  // Created without free functions, since the key is a literal and the value points into `entry`,
  // which outlives this function.
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attributes, const_cast<char*>("entry"), const_cast<char*>(entry.c_str()));
  auto* pending = new Pending;
  start(attributes, cancellable, on_ready, pending);

  auto timeout = static_cast<guint>(SECRET_SERVICE_TIMEOUT.count());
  GSource* cancel_timer = g_timeout_source_new(timeout);
  g_source_set_callback(cancel_timer, cancel_call, cancellable, nullptr);
  g_source_attach(cancel_timer, context);
  GSource* wake_timer = g_timeout_source_new(timeout + 1000);
  g_source_set_callback(wake_timer, wake_only, nullptr, nullptr);
  g_source_attach(wake_timer, context);
  // Monotonic time counts microseconds, the timers milliseconds. With a time-out of 5000,
  // cancellation comes at 5 s and giving up at 6 s; the second between lets the cancelled call
  // report back through on_ready.
  gint64 give_up = g_get_monotonic_time() + static_cast<gint64>(timeout + 1000) * 1000;
  while (!pending->done && g_get_monotonic_time() < give_up) g_main_context_iteration(context, TRUE);
  // The timer holds the cancellable without a reference of its own, so it is destroyed before the
  // cancellable is released.
  g_source_destroy(cancel_timer);
  g_source_unref(cancel_timer);
  g_source_destroy(wake_timer);
  g_source_unref(wake_timer);
  g_main_context_pop_thread_default(context);

  bool ok = false;
  if (pending->done) {
    GError* error = nullptr;
    // Runs before run_call returns, so the callers' lambdas can capture their locals by reference.
    // After giving up it is not run at all, and those locals keep their initial values.
    finish(pending->result, &error);
    if (error) {
      logger("backup")->warn("secret service {} failed: {}", what, error->message);
      g_error_free(error);
    } else {
      ok = true;
    }
    g_object_unref(pending->result);
    delete pending;
    g_object_unref(cancellable);
    g_main_context_unref(context);
  } else {
    // The call never came back even after its cancellation: its callback may still be
    // queued on this context, so the context and the call's state are left alive.
    logger("backup")->warn("secret service {} did not answer; given up", what);
  }
  g_hash_table_unref(attributes);
  return ok;
}

}  // namespace

// A missing entry, a failed call and a time-out all give nullopt; a missing entry is no error to
// libsecret, so it leaves no warning in the log.
std::optional<std::string> SecretServiceStore::load(const std::string& entry) {
  std::optional<std::string> value;
  run_call(
      "lookup", entry,
      [](GHashTable* attributes, GCancellable* cancellable, GAsyncReadyCallback ready, gpointer data) {
        secret_password_lookupv(schema(), attributes, cancellable, ready, data);
      },
      [&](GAsyncResult* result, GError** error) {
        gchar* secret = secret_password_lookup_finish(result, error);
        if (secret) {
          value = std::string(secret);
          secret_password_free(secret);
        }
      });
  return value;
}

// True needs both a call without an error and libsecret's own confirmation. The value passes as a
// C string, so it must not contain a NUL.
bool SecretServiceStore::store(const std::string& entry, const std::string& value) {
  bool stored = false;
  bool ok = run_call(
      "store", entry,
      [&](GHashTable* attributes, GCancellable* cancellable, GAsyncReadyCallback ready, gpointer data) {
        secret_password_storev(schema(), attributes, SECRET_COLLECTION_DEFAULT, "Nuvra backup key", value.c_str(),
                               cancellable, ready, data);
      },
      [&](GAsyncResult* result, GError** error) { stored = secret_password_store_finish(result, error); });
  return ok && stored;
}

void SecretServiceStore::clear(const std::string& entry) {
  run_call(
      "clear", entry,
      [](GHashTable* attributes, GCancellable* cancellable, GAsyncReadyCallback ready, gpointer data) {
        secret_password_clearv(schema(), attributes, cancellable, ready, data);
      },
      [](GAsyncResult* result, GError** error) { secret_password_clear_finish(result, error); });
}

}  // namespace nuvra::backup
