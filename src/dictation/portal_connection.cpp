#include "dictation/portal_connection.h"

#include "common/log.h"

namespace dictation::portal {

namespace {

constexpr const char* kRegistry = "org.freedesktop.host.portal.Registry";
// A portal that is installed but not yet running is started by the bus first.
constexpr int kStartTimeoutMs = 10000;

// Calls `method` of `interface` on the portal and waits for its reply.
common::Result<VariantPtr> call_portal(GDBusConnection* connection, const char* interface, const char* method,
                                       GVariant* parameters, ErrorPtr& error) {
  GError* raw_error = nullptr;
  VariantPtr reply{g_dbus_connection_call_sync(connection, kPortalName, kPortalPath, interface, method, parameters,
                                               nullptr, G_DBUS_CALL_FLAGS_NONE, kStartTimeoutMs, nullptr, &raw_error)};
  error.reset(raw_error);
  if (!reply) return common::fail(error_text(error.get()));
  return reply;
}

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

}  // namespace

common::Result<GDBusConnection*> open_global_shortcuts(const std::string& bus_address,
                                                       const std::string& application_id) {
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
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  auto refuse = [connection](std::string reason) {
    g_object_unref(connection);
    return common::fail(std::move(reason));
  };

  ErrorPtr error;
  // Registering must come before any other call of ours to the portal.
  if (!call_portal(connection, kRegistry, "Register", g_variant_new("(sa{sv})", application_id.c_str(), nullptr),
                   error)) {
    if (portal_is_absent(error.get())) return refuse("no desktop portal answers (" + error_text(error.get()) + ")");
    if (!method_is_absent(error.get())) {
      common::log("dictation", "the desktop portal did not register the application id: " + error_text(error.get()));
    }
  }
  if (!call_portal(connection, "org.freedesktop.DBus.Properties", "Get",
                   g_variant_new("(ss)", kGlobalShortcuts, "version"), error)) {
    if (portal_is_absent(error.get())) return refuse("no desktop portal answers (" + error_text(error.get()) + ")");
    return refuse("the desktop portal has no global shortcuts (" + error_text(error.get()) + ")");
  }
  return connection;
}

std::string error_text(GError* error) {
  g_dbus_error_strip_remote_error(error);
  return error->message;
}

}  // namespace dictation::portal
