#pragma once
// The desktop portal on the session bus: its names, owners for GLib's variant and error types, a
// connection of our own to it, and the check that it offers global shortcuts. A program outside a
// sandbox registers its application id with the portal before any other call on the connection,
// so the connection is not GLib's shared one, on which GTK or WebKit may have called the portal
// first.
#include <functional>
#include <memory>
#include <string>

#include "common/result.h"
#include <gio/gio.h>

namespace dictation::portal {

inline constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
inline constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
inline constexpr const char* kGlobalShortcuts = "org.freedesktop.portal.GlobalShortcuts";
inline constexpr const char* kRequest = "org.freedesktop.portal.Request";
inline constexpr const char* kSession = "org.freedesktop.portal.Session";

struct VariantUnref {
  void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// The error's message, without the D-Bus error name GDBus puts before a remote one.
std::string error_text(GError* error);

// Connects to the bus at `bus_address` (empty: the session bus); "no session bus (...)" when none.
common::Result<GDBusConnection*> connect_to_bus(const std::string& bus_address);

// Registers `application_id` where the portal has the host registry, then checks that it has
// global shortcuts; `done` gets the outcome on the calling thread's main context. The error says
// why not: "no desktop portal answers (...)" or "the desktop portal has no global shortcuts (...)".
// A portal that is installed but not running is started by the bus first. `done` is called once,
// also when `cancellable` is cancelled.
void check_global_shortcuts(GDBusConnection* connection, const std::string& application_id, GCancellable* cancellable,
                            std::function<void(common::Status)> done);

}  // namespace dictation::portal
