/*
 * Derives names from a link and a job id by plain text search, without parsing the URL or touching
 * network or disk. The extension and the display name both come from last_segment, so they agree
 * on which part of the link names the file.
 */
#include "ingest/url_names.h"

#include <array>

#include "common/unicode.h"

namespace ingest {

namespace {

// The last "/"-separated segment of the link's part before its first "?".
std::string_view last_segment(std::string_view url) {
  url = url.substr(0, url.find('?'));
  const std::size_t slash = url.rfind('/');
  return slash == std::string_view::npos ? url : url.substr(slash + 1);
}

}  // namespace

bool is_streaming_site_link(std::string_view url) {
  static constexpr std::array<std::string_view, 5> kDomains = {"youtube.com", "youtu.be", "vimeo.com", "twitch.tv",
                                                               "soundcloud.com"};
  for (const std::string_view domain : kDomains) {
    if (url.find(domain) != std::string_view::npos) return true;
  }
  return false;
}

std::optional<std::string> extension_from_url(std::string_view url) {
  const std::string_view segment = last_segment(url);
  const std::size_t dot = segment.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string extension = common::to_lower_unicode(segment.substr(dot + 1));
  // The limit counts bytes after lower-casing: "a.tar.gz" gives "gz", while "a.backup" with its 6
  // bytes and "a." give none.
  if (extension.empty() || extension.size() > 5) return std::nullopt;
  return extension;
}

std::string filename_from_url(std::string_view url) {
  const std::string_view segment = last_segment(url);
  return segment.empty() ? "download" : std::string(segment);
}

common::Result<std::string> file_stem_from_job_id(std::string_view job_id) {
  const std::size_t slash = job_id.rfind('/');
  const std::string_view stem = slash == std::string_view::npos ? job_id : job_id.substr(slash + 1);
  // Dropping everything up to the last slash keeps the name inside its folder: "../x" becomes "x".
  // What would still name a folder, as in "x/" or "x/..", is refused.
  if (stem.empty() || stem == "." || stem == "..") {
    return common::fail("unusable job id \"" + std::string(job_id) + "\": it names no file");
  }
  return std::string(stem);
}

}  // namespace ingest
