/*
 * Decides which plugin operations a window's page may call and collects the scope patterns for
 * them. PermissionSet::parse builds one Capability per record with the shared defaults already
 * merged in, so allows() and scope() only walk the finished list. Capabilities add up: one
 * matching grant is enough, and no entry can take away what another gives. matches_pattern works
 * on plain strings and knows nothing of the set.
 */
#include "manifest/permissions.h"

#include "common/json_reader.h"
#include "common/unicode.h"

namespace manifest {

namespace {

using common::json_reader::as_string;

// Strict: one item that as_string rejects fails the whole list. `what` serves only to name the
// list in the message.
common::Result<std::vector<std::string>> string_list(const common::Json& value, std::string_view what) {
  if (!value.is_array()) return common::fail("permission set: " + std::string(what) + " is not a list");
  std::vector<std::string> items;
  for (const auto& item : value) {
    MU_TRY(std::string text, as_string(item));
    items.push_back(std::move(text));
  }
  return items;
}

// Adds "kind|operation" for every operation of every kind in `grants`.
common::Status add_operations(const common::Json& grants, std::set<std::string>& operations) {
  if (!grants.is_object()) return common::fail("permission set: grants are not an object");
  for (const auto& [kind, names] : grants.items()) {
    MU_TRY(auto list, string_list(names, kind));
    // Kind "dialog" with name "open" becomes "dialog|open", the form allows() looks up. As the
    // target is a set, a grant that repeats a default changes nothing.
    for (const auto& name : list) operations.insert(kind + "|" + name);
  }
  return {};
}

common::Result<Capability> parse_capability(const common::Json& record, const common::Json& defaults) {
  if (!record.is_object()) return common::fail("permission set: a capability is not an object");
  Capability capability;
  capability.identifier = record.value("identifier", "");
  // With both lists absent the capability matches no label, so it grants nothing, not even the
  // defaults.
  MU_TRY(auto windows, string_list(record.value("windows", common::Json::array()), "windows"));
  MU_TRY(auto webviews, string_list(record.value("webviews", common::Json::array()), "webviews"));
  capability.windows = {windows.begin(), windows.end()};
  capability.webviews = {webviews.begin(), webviews.end()};
  // Absent means local only; a record has to say false before its grants reach pages other than
  // the embedded one.
  capability.local_only = record.value("localOnly", true);
  // Every window gets each kind's default set; a capability adds its own grants to it.
  MU_CHECK(add_operations(defaults, capability.operations));
  MU_CHECK(add_operations(record.value("grants", common::Json::object()), capability.operations));
  // The named copy must outlive the loop: items() only refers to the object, so calling it on the
  // temporary from value() would leave the loop reading a destroyed object.
  const common::Json scopes = record.value("scopes", common::Json::object());
  for (const auto& [operation, patterns] : scopes.items()) {
    MU_TRY(auto list, string_list(patterns, operation));
    capability.scopes[operation] = std::move(list);
  }
  return capability;
}

// Labels are compared exactly, without wildcards, and a hit in either list is enough. The
// std::string copy is needed because these sets cannot look up a string_view.
bool applies_to(const Capability& capability, std::string_view label) {
  const std::string key(label);
  return capability.windows.contains(key) || capability.webviews.contains(key);
}

}  // namespace

// Defaults reach a window only through a capability that names it; a label found in no capability
// has no plugin operations at all.
common::Result<PermissionSet> PermissionSet::parse(const common::Json& document) {
  if (!document.is_object()) return common::fail("permission set: not an object");
  const common::Json defaults = document.value("defaults", common::Json::object());
  PermissionSet set;
  for (const auto& record : document.value("capabilities", common::Json::array())) {
    MU_TRY(auto capability, parse_capability(record, defaults));
    set.capabilities_.push_back(std::move(capability));
  }
  return set;
}

bool PermissionSet::allows(std::string_view window_label, std::string_view command, bool from_local_page) const {
  constexpr std::string_view prefix = "plugin:";
  if (!command.starts_with(prefix)) return true;  // the core's own commands are open to every page
  // "plugin:dialog|open" leaves "dialog|open", the key format of Capability::operations.
  const std::string operation(command.substr(prefix.size()));
  for (const auto& capability : capabilities_) {
    // Skips just this capability; a later one that is not local only can still grant the operation
    // to the same page.
    if (capability.local_only && !from_local_page) continue;
    if (applies_to(capability, window_label) && capability.operations.contains(operation)) return true;
  }
  return false;
}

// The lookup is exact, so patterns stored under a bare kind come back only when the caller passes
// that kind. Neither `local_only` nor `operations` is consulted: having patterns does not mean
// allows() would say yes. Results follow capability order and keep duplicates.
std::vector<std::string> PermissionSet::scope(std::string_view window_label, std::string_view operation) const {
  std::vector<std::string> patterns;
  for (const auto& capability : capabilities_) {
    if (!applies_to(capability, window_label)) continue;
    const auto found = capability.scopes.find(std::string(operation));
    if (found != capability.scopes.end()) patterns.insert(patterns.end(), found->second.begin(), found->second.end());
  }
  return patterns;
}

std::string not_allowed_text(std::string_view command) {
  return "Command " + common::excerpt(command) + " not allowed by ACL";
}

bool matches_pattern(std::string_view pattern, std::string_view text) {
  // Iterative wildcard match with backtracking to the last "*".
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  // `star` is the last "*" seen and `resume` the text position where its run currently ends. For
  // "a*c" and "abcc", "*" first takes nothing, then "b", then "bc", and the last "c" matches.
  // Retrying only the latest star suffices, since a longer run for an earlier one could not match
  // more.
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Pattern left over here means the text ended too soon, as with "a*b" and "a". An empty pattern
  // matches only an empty text.
  return p == pattern.size();
}

}  // namespace manifest
