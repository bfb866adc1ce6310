#pragma once
// The page bridge, as the page and the host speak it.
//
//   The host registers, in each web view's own content manager, a script message handler with
//   reply named "murmelo"; the window label is bound on the host side, never read from a message.
//   The page calls window.webkit.messageHandlers.murmelo.postMessage(text) with the JSON text
//   {"cmd": name, "args": {...}}; the promise resolves with a JSON text, either
//   {"ok": true, "value": <result>} or {"ok": false, "error": "<text>"}, and the page's shim
//   resolves with the value or rejects with the bare error text.
//   Names beginning with "plugin:" are the host's own operations, checked against the calling
//   window's permissions; every other name is a core command.
//   Events reach every web view as a call of
//     if (window.__murmeloReceiveEvent) window.__murmeloReceiveEvent(event, payload);
//   with `event` (the name) and `payload` (the payload as JSON text) passed as arguments.
//   At document start the host defines window.__MURMELO__ = {"windowLabel", "mediaBase"}.
//   Files dropped from other programs arrive in that window only, as the events
//   "murmelo://drag-enter" {paths, position}, "murmelo://drag-over" {position},
//   "murmelo://drag-drop" {paths, position} and "murmelo://drag-leave" null.
//   Only the page served from murmelo://localhost/ may call.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"

namespace host {

inline constexpr const char* kBridgeHandlerName = "murmelo";
inline constexpr const char* kPageScheme = "murmelo";
inline constexpr const char* kPageOrigin = "murmelo://localhost";
inline constexpr const char* kEventFunctionBody =
    "if (window.__murmeloReceiveEvent) window.__murmeloReceiveEvent(event, payload);";

struct BridgeMessage {
  std::string command;
  common::Json args;  // the arguments as sent (null when absent)
};

// Reads one message, once: nesting beyond common::kMaxJsonDepth and a key given twice anywhere are
// refused with the reader's own reason ("invalid bridge message: ...").
common::Result<BridgeMessage> parse_bridge_message(std::string_view text);

// {"ok":true,"value":...} or {"ok":false,"error":"..."}
std::string bridge_reply(const common::Result<common::Json>& outcome);

// True for a URI of the embedded page.
bool is_local_page_uri(std::string_view uri);

// The page's content security policy: its own files, inline styles (the toast library adds its
// stylesheet at load) and media from the loopback media server on `media_port`.
std::string content_security_policy(std::uint16_t media_port);

// Links the page may hand to the default application (a click asking for a new window).
bool opens_in_default_application(std::string_view uri);

// The script run at document start in every web view.
std::string document_start_script(std::string_view window_label, std::string_view media_base);

// "{command} is not available on Linux": a granted operation this host does not carry out.
std::string not_available_text(std::string_view command);

// Checks a URL against the opener's patterns: "Not allowed to open url {url}" when none admits it
// (a long URL quoted by its first 200 characters).
common::Status check_open_url(const std::vector<std::string>& patterns, const std::string& url);

}  // namespace host
