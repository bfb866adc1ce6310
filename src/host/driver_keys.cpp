/*
 * Carries shortcut keys from the page to the window's accelerators. An injected script posts each
 * matching keydown as JSON, on_key receives it through the script message signal, parse_driver_key
 * turns it into a GDK key and modifier mask, and GTK then runs the accelerator bound to that pair.
 */
#include "host/driver_keys.h"

#include <exception>
#include <string>

#include "common/json.h"

namespace host {

namespace {

constexpr const char* kHandlerName = "murmeloDriverKey";

// The handler name in the script must equal kHandlerName. Shift alone does not qualify a key, and
// auto-repeats are dropped; listening in the capture phase sees the key before the page's own
// elements do.
constexpr const char* kKeyScript = R"(
window.addEventListener('keydown', (event) => {
  if (!(event.ctrlKey || event.altKey || event.metaKey) || event.repeat) return;
  window.webkit.messageHandlers.murmeloDriverKey.postMessage(JSON.stringify({
    key: event.key, ctrl: event.ctrlKey, shift: event.shiftKey, alt: event.altKey }));
}, true);)";

using WindowLookup = std::function<GtkWidget*()>;

void on_key(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  GtkWidget* window = (*static_cast<WindowLookup*>(data))();
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (window == nullptr || !jsc_value_is_string(value)) return;
  gchar* text = jsc_value_to_string(value);
  std::optional<DriverKey> key;
  try {
    key = parse_driver_key(text);
  } catch (const std::exception&) {
    // not a report of ours
  }
  // Freed after the try block, so a throwing parse does not leak the string or let an exception
  // reach GLib's C code.
  g_free(text);
  if (key) gtk_accel_groups_activate(G_OBJECT(window), key->keyval, GdkModifierType(key->modifiers));
}

}  // namespace

std::optional<DriverKey> parse_driver_key(const char* text) {
  auto document = common::parse_json(text);
  if (!document || !document->is_object()) return std::nullopt;
  const auto key_field = document->find("key");
  if (key_field == document->end() || !key_field->is_string()) return std::nullopt;
  const std::string key = key_field->get<std::string>();
  if (key.empty() || !g_utf8_validate(key.c_str(), -1, nullptr)) return std::nullopt;
  // Counts characters, not bytes: "é" goes by its code point, while "F5" is looked up as a GDK key
  // name. A name GDK does not know gives VoidSymbol.
  const guint keyval = g_utf8_strlen(key.c_str(), -1) == 1 ? gdk_unicode_to_keyval(g_utf8_get_char(key.c_str()))
                                                           : gdk_keyval_from_name(key.c_str());
  if (keyval == 0 || keyval == GDK_KEY_VoidSymbol) return std::nullopt;
  guint modifiers = 0;
  if (document->value("ctrl", false)) modifiers |= GDK_CONTROL_MASK;
  if (document->value("shift", false)) modifiers |= GDK_SHIFT_MASK;
  if (document->value("alt", false)) modifiers |= GDK_MOD1_MASK;
  // With Shift held the page reports "N"; accelerators are keyed by the lower-case keyval plus the
  // Shift bit.
  return DriverKey{gdk_keyval_to_lower(keyval), modifiers};
}

void forward_driver_keys(WebKitUserContentManager* content, std::function<GtkWidget*()> window) {
  WebKitUserScript* script = webkit_user_script_new(kKeyScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  // The signal connection owns the heap copy of the lookup and deletes it when the handler goes
  // away.
  g_signal_connect_data(
      content, (std::string("script-message-received::") + kHandlerName).c_str(), G_CALLBACK(on_key),
      new WindowLookup(std::move(window)), [](gpointer data, GClosure*) { delete static_cast<WindowLookup*>(data); },
      GConnectFlags(0));
  // Registered after connecting, so no message arrives before on_key listens.
  webkit_user_content_manager_register_script_message_handler(content, kHandlerName);
}

}  // namespace host
