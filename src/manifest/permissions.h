#pragma once
// The window permissions: which "plugin:" operations the page of each window may call, and with
// which scope. The core's own commands are not gated here.
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"

namespace manifest {

struct Capability {
  std::string identifier;
  std::set<std::string> windows;
  std::set<std::string> webviews;
  bool local_only = true;
  std::set<std::string> operations;                        // "kind|operation"
  std::map<std::string, std::vector<std::string>> scopes;  // "kind|operation" or "kind" -> patterns
};

class PermissionSet {
 public:
  static common::Result<PermissionSet> parse(const common::Json& document);

  // True when a capability of `window_label` grants `command` ("plugin:kind|operation") to a page
  // that is (`from_local_page`) or is not the embedded page.
  bool allows(std::string_view window_label, std::string_view command, bool from_local_page = true) const;

  // The scope patterns that the grants of `window_label` give `operation` ("kind|operation").
  std::vector<std::string> scope(std::string_view window_label, std::string_view operation) const;

  const std::vector<Capability>& capabilities() const { return capabilities_; }

 private:
  std::vector<Capability> capabilities_;
};

// "Command {name} not allowed by ACL".
std::string not_allowed_text(std::string_view command);

// True when `text` matches `pattern`, where "*" stands for any run of characters.
bool matches_pattern(std::string_view pattern, std::string_view text);

}  // namespace manifest
