/*
 * Opens a private D-Bus connection and checks asynchronously whether the desktop portal offers
 * global shortcuts. The check is a chain on one heap-allocated Check: call_portal sends the
 * registration, on_registered follows with a read of the interface version, and on_version reports
 * the outcome. Each path ends in finish, which frees the Check and calls `done`.
 */
#include "dictation/portal_connection.h"

#include "common/log.h"

namespace dictation::portal {

namespace {

constexpr const char* kRegistry = "org.freedesktop.host.portal.Registry";
// A portal that is installed but not yet running is started by the bus first.
constexpr int kStartTimeoutMs = 10000;

// No reply and timeouts count as absence too, so a portal that stays mute for the start timeout is
// reported as not answering.
bool portal_is_absent(GError* error) {
  return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
         g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
}

bool method_is_absent(GError* error) {
  return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT);
}

// One check on its way: the registration, then the interface's version.
struct Check {
  GDBusConnection* connection;
  // Null when the caller gave no cancellable; otherwise a reference of its own, like the
  // connection, held until finish.
  GCancellable* cancellable;
  std::function<void(common::Status)> done;
};

using ReplyStep = void (*)(Check*, GError*);

// Calls `method` of `interface` on the portal; `next` gets the error, or null on a reply.
void call_portal(Check* check, const char* interface, const char* method, GVariant* parameters, ReplyStep next) {
  struct Call {
    Check* check;
    ReplyStep next;
  };
  g_dbus_connection_call(
      check->connection, kPortalName, kPortalPath, interface, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE,
      kStartTimeoutMs, check->cancellable,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        const std::unique_ptr<Call> call(static_cast<Call*>(data));
        GError* raw_error = nullptr;
        // The reply's content is dropped: a step learns only whether the call failed. The error is
        // freed once the step returns, so a step must not keep it.
        VariantPtr reply{g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw_error)};
        const ErrorPtr error(raw_error);
        call->next(call->check, error.get());
      },
      new Call{check, next});
}

// Takes ownership of the Check, so the caller must not touch it afterwards. The references are
// released before `done` runs.
void finish(Check* check, common::Status outcome) {
  const std::unique_ptr<Check> owned(check);
  g_object_unref(check->connection);
  if (check->cancellable != nullptr) g_object_unref(check->cancellable);
  check->done(std::move(outcome));
}

common::Status no_portal(GError* error) {
  return common::fail("no desktop portal answers (" + error_text(error) + ")");
}

void on_version(Check* check, GError* error) {
  // Any reply proves that the interface exists; the version number itself is not compared.
  if (error == nullptr) return finish(check, {});
  if (portal_is_absent(error)) return finish(check, no_portal(error));
  finish(check, common::fail("the desktop portal has no global shortcuts (" + error_text(error) + ")"));
}

void on_registered(Check* check, GError* error) {
  // g_error_matches accepts a null error, so this may precede the null test. A cancelled check
  // stops here without sending the second request.
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return finish(check, common::fail(error_text(error)));
  if (error != nullptr) {
    if (portal_is_absent(error)) return finish(check, no_portal(error));
    // A portal without the registry method is passed over silently and other refusals are logged;
    // in both cases the version read still decides the outcome.
    if (!method_is_absent(error)) {
      common::log("dictation", "the desktop portal did not register the application id: " + error_text(error));
    }
  }
  call_portal(check, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", kGlobalShortcuts, "version"),
              on_version);
}

}  // namespace

// An empty address means the session bus. Blocks while connecting, and the caller owns the
// returned reference.
common::Result<GDBusConnection*> connect_to_bus(const std::string& bus_address) {
  GError* raw_error = nullptr;
  std::string address = bus_address;
  if (address.empty()) {
    gchar* session = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error);
    if (session == nullptr) return common::fail("no session bus (" + error_text(ErrorPtr(raw_error).get()) + ")");
    address = session;
    g_free(session);
  }
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &raw_error);
  if (connection == nullptr) return common::fail("no session bus (" + error_text(ErrorPtr(raw_error).get()) + ")");
  // With exit-on-close set, GLib would end the process when the bus connection closes.
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  return connection;
}

// Returns before the portal answers. `done` runs later from the GLib main context that was this
// thread's default at the call, so that context has to be running.
void check_global_shortcuts(GDBusConnection* connection, const std::string& application_id, GCancellable* cancellable,
                            std::function<void(common::Status)> done) {
  auto* check = new Check{G_DBUS_CONNECTION(g_object_ref(connection)),
                          cancellable != nullptr ? G_CANCELLABLE(g_object_ref(cancellable)) : nullptr, std::move(done)};
  // Registering must come before any other call of ours to the portal.
  call_portal(check, kRegistry, "Register", g_variant_new("(sa{sv})", application_id.c_str(), nullptr), on_registered);
}

std::string error_text(GError* error) {
  // Removes the "GDBus.Error:" prefix from the message in place; domain and code stay, so the
  // error can still be matched afterwards. `error` must not be null.
  g_dbus_error_strip_remote_error(error);
  return error->message;
}

}  // namespace dictation::portal
