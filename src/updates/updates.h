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
class App;
class CommandTable;
}  // namespace lib

namespace updates {

struct UpdateManifest {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> published_at;
  std::optional<std::string> download_url;  // also read from the key "url"
  std::optional<std::string> download_path;
};

// The feed's base URL as the build sets it.
std::string default_update_base_url();

// Where the feed is and how long a silent connection is waited for. Start-up registers them as
// managed state (test builds point them at a loopback server); without that, the build's values.
struct FeedSettings {
  std::string base_url = default_update_base_url();
  long stall_secs = 30;  // under 1 byte/s for this long ends a request
};

// "linux-x86_64" on this build.
std::string platform_key();

// Manifest addresses under the feed's `base_url` to try, in order.
std::vector<std::string> fallback_manifest_urls(std::string_view base_url, std::string_view key);

// Reads a manifest body; refuses duplicate keys, wrong types and a missing version.
common::Result<UpdateManifest> parse_manifest(std::string_view body);

// A relative download path is resolved against the manifest's folder (`base_url` when its address
// has none).
std::optional<std::string> resolve_download_url(std::string_view manifest_url, const UpdateManifest& manifest,
                                                std::string_view base_url);

bool is_newer_version(std::string_view candidate, std::string_view current);

// Builds the UpdateCheck answer of a manifest read from `manifest_url` of the feed at `base_url`.
common::Result<common::Json> update_check_result(std::string_view current_version, std::string_view manifest_url,
                                                 const UpdateManifest& manifest, std::string_view base_url);

// The whole check against the feed.
common::Result<common::Json> check_for_updates(std::string_view current_version, const FeedSettings& feed);

void register_commands(lib::CommandTable& table);

}  // namespace updates
