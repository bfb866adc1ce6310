/*
 * Keeps one yes-or-no answer, whether a status-bar host is registered with the watcher on the
 * session bus, and calls back when it changes. The constructor subscribes first and then reads the
 * flag synchronously, so a change in between still prompts a new read. Afterwards a watcher signal
 * or the appearance of its bus name leads through refresh() to an asynchronous read that ends in
 * set_present(). When the name vanishes, the answer turns false without a read. pending_read_
 * holds the latest read's cancellable, through which a superseded read is dropped.
 */
#include "host/status_notifier_host.h"

#include <cstring>
#include <string>

#include "common/log.h"

namespace host {

namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kWatcherInterface = "org.kde.StatusNotifierWatcher";
constexpr const char* kHostFlag = "IsStatusNotifierHostRegistered";
// A watcher that hangs must not hold up the start for long.
constexpr gint kReadTimeoutMs = 1000;

// The variant is floating: the D-Bus call it is handed to takes it over, so callers do not release
// it.
GVariant* host_flag_request() { return g_variant_new("(ss)", kWatcherInterface, kHostFlag); }

// The reply of Properties.Get (taken over): true only for a boolean true.
bool host_flag(GVariant* reply) {
  // No reply, as after an error or a timeout, counts as no host.
  if (reply == nullptr) return false;
  GVariant* value = nullptr;
  // Unpacking "v" yields a new reference to the inner value, so both it and the reply are released
  // below.
  g_variant_get(reply, "(v)", &value);
  const bool registered = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
  g_variant_unref(value);
  g_variant_unref(reply);
  return registered;
}

// The subscription matches by object path alone, so the watcher's other signals arrive too and are
// sorted out here.
bool is_host_signal(const gchar* signal) {
  return std::strcmp(signal, "StatusNotifierHostRegistered") == 0 ||
         std::strcmp(signal, "StatusNotifierHostUnregistered") == 0 || std::strcmp(signal, "PropertiesChanged") == 0;
}

}  // namespace

StatusNotifierHostWatch::StatusNotifierHostWatch(std::function<void(bool)> changed) : changed_(std::move(changed)) {
  GError* error = nullptr;
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus_ == nullptr) {
    common::log("tray", std::string("no session bus to find a status-bar host on: ") + error->message);
    g_error_free(error);
    // Without a bus both ids stay 0 and the answer stays false for the object's whole life.
    return;
  }
  // A signal only prompts a fresh read from the watcher itself, so its sender need not be checked.
  signal_subscription_ = g_dbus_connection_signal_subscribe(bus_, nullptr, nullptr, nullptr, kWatcherPath, nullptr,
                                                            G_DBUS_SIGNAL_FLAGS_NONE, on_watcher_signal, this, nullptr);
  name_watch_ = g_bus_watch_name_on_connection(bus_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE, on_name_appeared,
                                               on_name_vanished, this, nullptr);
  // Read at once: the page may ask to hide the window right after start.
  present_ = host_flag(g_dbus_connection_call_sync(bus_, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties",
                                                   "Get", host_flag_request(), G_VARIANT_TYPE("(v)"),
                                                   G_DBUS_CALL_FLAGS_NO_AUTO_START, kReadTimeoutMs, nullptr, nullptr));
}

StatusNotifierHostWatch::~StatusNotifierHostWatch() {
  if (pending_read_ != nullptr) {
    // The read's callback can still run after this object is gone; cancelled, it returns before
    // using its self pointer.
    g_cancellable_cancel(pending_read_);
    g_object_unref(pending_read_);
  }
  if (name_watch_ != 0) g_bus_unwatch_name(name_watch_);
  if (signal_subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_, signal_subscription_);
  // Released last, because the unsubscribing above still uses the connection.
  if (bus_ != nullptr) g_object_unref(bus_);
}

void StatusNotifierHostWatch::on_name_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self) {
  static_cast<StatusNotifierHostWatch*>(self)->refresh();
}

void StatusNotifierHostWatch::on_name_vanished(GDBusConnection*, const gchar*, gpointer self_pointer) {
  auto* self = static_cast<StatusNotifierHostWatch*>(self_pointer);
  // A read begun before the name vanished must not set the answer back to true. The cancellable
  // stays stored until refresh() or the destructor releases it.
  if (self->pending_read_ != nullptr) g_cancellable_cancel(self->pending_read_);
  self->set_present(false);
}

void StatusNotifierHostWatch::on_watcher_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                                const gchar* signal, GVariant*, gpointer self) {
  if (is_host_signal(signal)) static_cast<StatusNotifierHostWatch*>(self)->refresh();
}

void StatusNotifierHostWatch::refresh() {
  // The newest read wins: an older one still under way is dropped.
  if (pending_read_ != nullptr) {
    g_cancellable_cancel(pending_read_);
    g_object_unref(pending_read_);
  }
  // A cancelled cancellable would end the new read at once, so each read gets a fresh one.
  pending_read_ = g_cancellable_new();
  g_dbus_connection_call(bus_, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
                         host_flag_request(), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kReadTimeoutMs,
                         pending_read_, on_host_flag_read, this);
}

void StatusNotifierHostWatch::on_host_flag_read(GObject* bus, GAsyncResult* result, gpointer self) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  if (error != nullptr) {
    const bool dropped = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    g_error_free(error);
    if (dropped) return;  // the watch may be gone: touch nothing
  }
  // After any other error the reply is null, so a watcher silent for 1000 ms turns the answer to
  // false.
  static_cast<StatusNotifierHostWatch*>(self)->set_present(host_flag(reply));
}

void StatusNotifierHostWatch::set_present(bool present) {
  // Starting from false, the answers true, true, false call back twice: for the first true and for
  // the false.
  if (present == present_) return;
  present_ = present;
  if (changed_) changed_(present);
}

}  // namespace host
