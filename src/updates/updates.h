#pragma once
// The update check: fetches the update manifest from the feed and compares its version with ours.
// Nothing is downloaded or installed.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"

namespace lib {
class CommandTable;
}

namespace updates {

struct UpdateManifest {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> published_at;
  std::optional<std::string> download_url;  // also read from the key "url"
  std::optional<std::string> download_path;
};

// The feed's base URL (a build setting; test builds may take MURMELO_UPDATE_BASE_URL).
std::string update_base_url();

// "linux-x86_64" on this build.
std::string platform_key();

// Manifest addresses to try, in order.
std::vector<std::string> fallback_manifest_urls(std::string_view key);

// Reads a manifest body; refuses duplicate keys, wrong types and a missing version.
common::Result<UpdateManifest> parse_manifest(std::string_view body);

std::optional<std::string> resolve_download_url(std::string_view manifest_url, const UpdateManifest& manifest);

bool is_newer_version(std::string_view candidate, std::string_view current);

// Builds the UpdateCheck answer of a manifest read from `manifest_url`.
common::Result<common::Json> update_check_result(std::string_view current_version, std::string_view manifest_url,
                                                 const UpdateManifest& manifest);

// The whole check against the feed.
common::Result<common::Json> check_for_updates(std::string_view current_version);

void register_commands(lib::CommandTable& table);

}  // namespace updates
