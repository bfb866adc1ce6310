/*
 * Translates between the bridge's JSON texts and the host's types, and holds the rules for which
 * addresses count as the page, may leave for another program or may be opened. The functions keep
 * no state and touch no web view; the callers act on their answers.
 */
#include "host/bridge_protocol.h"

#include "common/unicode.h"
#include "manifest/permissions.h"

namespace host {

common::Result<BridgeMessage> parse_bridge_message(std::string_view text) {
  auto document = common::parse_json_unique_keys(text);
  if (!document) return common::fail("invalid bridge message: " + document.error());
  if (!document->is_object()) return common::fail("invalid bridge message: expected a JSON object");
  const auto command = document->find("cmd");
  if (command == document->end() || !command->is_string()) {
    return common::fail("invalid bridge message: missing command name");
  }
  BridgeMessage message{command->get<std::string>(), nullptr};
  // The type of "args" is not checked here, so whoever carries out the command must expect any
  // JSON value.
  if (const auto args = document->find("args"); args != document->end()) message.args = std::move(*args);
  return message;
}

std::string bridge_reply(const common::Result<common::Json>& outcome) {
  common::Json reply = common::Json::object();
  reply["ok"] = outcome.has_value();
  if (outcome) {
    // A command without a result still gets a "value" key, holding null, as long as its outcome is
    // a null Json.
    reply["value"] = *outcome;
  } else {
    reply["error"] = outcome.error();
  }
  return common::dump_compact(reply);
}

bool is_local_page_uri(std::string_view uri) {
  const std::string prefix = std::string(kPageOrigin) + "/";
  return uri.starts_with(prefix) || uri == kPageOrigin;
}

std::string content_security_policy(std::uint16_t media_port) {
  // The port is part of the source, so the policy can only be built once the media server is
  // listening.
  return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
         "media-src 'self' blob: http://127.0.0.1:" +
         std::to_string(media_port) + "; connect-src 'self'; object-src 'none'; base-uri 'none'";
}

bool opens_in_default_application(std::string_view uri) {
  return uri.starts_with("http://") || uri.starts_with("https://") || uri.starts_with("mailto:") ||
         uri.starts_with("tel:");
}

std::string document_start_script(std::string_view window_label, std::string_view media_base) {
  // Building the object as JSON gets quotes and backslashes in either text escaped, so neither can
  // end its string literal early.
  common::Json context = common::Json::object();
  context["windowLabel"] = window_label;
  context["mediaBase"] = media_base;
  // JSON text is a valid script literal; "</" never matters here (no HTML parser sees it).
  return "window.__MURMELO__ = " + common::dump_compact(context) + ";";
}

std::string not_available_text(std::string_view command) {
  return common::excerpt(command) + " is not available on Linux";
}

common::Status check_open_url(const std::vector<std::string>& patterns, const std::string& url) {
  // One matching pattern is enough, and an empty list refuses every URL.
  for (const auto& pattern : patterns) {
    if (manifest::matches_pattern(pattern, url)) return {};
  }
  return common::fail("Not allowed to open url " + common::excerpt(url));
}

}  // namespace host
