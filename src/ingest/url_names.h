#pragma once
// What a link import makes of the link and the job id before anything is fetched: the refusal of
// streaming sites, the file's extension and display name, and the file's stem.
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace ingest {

inline constexpr const char* kStreamingSiteRefusal =
    "Streaming sites (YouTube, Vimeo, etc.) aren't supported in v1. Use a direct file URL ending in .mp3, "
    ".m4a, .wav, etc.";

// True when the link contains one of the streaming sites' domain names anywhere, letter case kept.
bool is_streaming_site_link(std::string_view url);

// The text after the last "." of the link's last "/"-separated segment before any "?", lower-cased,
// when it is 1 to 5 bytes long.
std::optional<std::string> extension_from_url(std::string_view url);

// The link's last "/"-separated segment before any "?", undecoded; "download" when it is empty.
std::string filename_from_url(std::string_view url);

// The job id's last "/"-separated component, which names the downloaded file; refused when it is
// empty, "." or "..".
common::Result<std::string> file_stem_from_job_id(std::string_view job_id);

}  // namespace ingest
