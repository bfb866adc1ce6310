/*
 * Holds the logic of the update check that needs no network: where manifests may lie, how one is
 * parsed, which download it points to and whether its version is newer. The caller fetches the
 * addresses from fallback_manifest_urls in order, gives the body to parse_manifest, and passes the
 * manifest on with the address it came from. update_check_result then combines it with the running
 * version into the JSON answer. That address matters, because a relative download path is resolved
 * against it.
 */
#include "updates/updates.h"

#include <charconv>

#include "common/json_document.h"
#include "common/json_reader.h"
#include "common/unicode.h"

namespace updates {

using common::fail;
using common::Json;
using common::Result;

namespace {

#if defined(__x86_64__)
constexpr const char* kArchitecture = "x86_64";
constexpr const char* kPlatformLabel = "Linux (x86-64)";
#elif defined(__aarch64__)
constexpr const char* kArchitecture = "aarch64";
constexpr const char* kPlatformLabel = "Linux (ARM64)";
#else
#error "unsupported architecture"
#endif

constexpr const char* kPackageKind = "deb";

Result<std::optional<std::string>> optional_text(const Json& object, const char* key) {
  const auto found = object.find(key);
  // An absent key and an explicit null mean the same; other values must convert to a string, or
  // the manifest is refused.
  if (found == object.end() || found->is_null()) return std::optional<std::string>{};
  MU_TRY(std::string text, common::json_reader::as_string(*found));
  return std::optional<std::string>(std::move(text));
}

// The text when it holds something other than white space, else null.
Json text_or_null(const std::optional<std::string>& text) {
  if (!text || common::trim_unicode(*text).empty()) return nullptr;
  return *text;
}

// The number in one piece of a version, or 0 when the piece is not wholly a number that fits 64
// bits. One leading plus is dropped, so "+5" gives 5, while "++5", "-5", "rc1", "3a" and an empty
// piece give 0.
std::uint64_t version_piece_value(std::string_view piece) {
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty() || piece.front() == '+' || piece.front() == '-') return 0;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  // from_chars stops at the first character that is no digit and still reports success, so the end
  // position has to be compared too.
  if (error != std::errc() || end != piece.data() + piece.size()) return 0;
  return value;
}

std::vector<std::uint64_t> version_numbers(std::string_view text) {
  std::vector<std::uint64_t> numbers;
  std::size_t start = 0;
  // Runs one step past the last character so that the final piece is stored as well: "1.2.0-beta"
  // gives 1, 2, 0, 0, and an empty text gives a single 0.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '.' || text[i] == '-') {
      numbers.push_back(version_piece_value(text.substr(start, i - start)));
      start = i + 1;
    }
  }
  return numbers;
}

}  // namespace

std::string default_update_base_url() { return MURMELO_UPDATE_BASE_URL; }

std::string platform_key() { return std::string("linux-") + kArchitecture; }

// Most specific first: the key "linux-x86_64" gives the folder "linux-x86_64", then "linux", the
// part before the first dash. A key without a dash gives one address. The order counts, since
// check_for_updates moves to the next address only after a 404.
std::vector<std::string> fallback_manifest_urls(std::string_view base_url, std::string_view key) {
  const std::string base(base_url);
  std::vector<std::string> urls{base + "/" + std::string(key) + "/latest.json"};
  if (const auto dash = key.find('-'); dash != std::string_view::npos) {
    const std::string_view os = key.substr(0, dash);
    urls.push_back(base + "/" + std::string(os) + "/latest.json");
    if (os == "darwin") urls.push_back(base + "/macos/latest.json");
  }
  return urls;
}

Result<UpdateManifest> parse_manifest(std::string_view body) {
  MU_TRY(const common::JsonDocument parsed, common::JsonDocument::parse(body));
  const Json& document = parsed.root();
  if (!document.is_object()) {
    return fail("invalid type: " + common::describe_json_value(document) + ", expected struct UpdateManifest");
  }
  // A key given twice matters only among those read here; a feed may carry more.
  for (const char* key : {"version", "notes", "publishedAt", "url", "downloadUrl", "downloadPath"}) {
    // Asked of the parsed document, because looking a key up in the JSON object yields one value
    // and does not show that there were two.
    if (parsed.repeats(document, key)) return fail("duplicate field `" + std::string(key) + "`");
  }
  // Both names fill the same field, so having both counts as a repeat, even if one of them is
  // null.
  if (document.contains("url") && document.contains("downloadUrl")) return fail("duplicate field `downloadUrl`");
  UpdateManifest manifest;
  MU_TRY(manifest.version, common::json_reader::string_field(document, "version"));
  MU_TRY(manifest.notes, optional_text(document, "notes"));
  MU_TRY(manifest.published_at, optional_text(document, "publishedAt"));
  MU_TRY(manifest.download_url, optional_text(document, document.contains("url") ? "url" : "downloadUrl"));
  MU_TRY(manifest.download_path, optional_text(document, "downloadPath"));
  return manifest;
}

// An explicit download URL wins and is returned unchanged, as is a path that is already a full
// http or https address. Another path is placed beside the manifest: "/app.deb" with a manifest at
// "<base>/linux/latest.json" gives "<base>/linux/app.deb". With neither field there is no
// download.
std::optional<std::string> resolve_download_url(std::string_view manifest_url, const UpdateManifest& manifest,
                                                std::string_view base_url) {
  if (manifest.download_url) return manifest.download_url;
  if (!manifest.download_path) return std::nullopt;
  const std::string& path = *manifest.download_path;
  if (path.starts_with("http://") || path.starts_with("https://")) return path;
  // For a path that is empty or all slashes the search finds nothing, and substr would throw on
  // that position; the minimum turns it into an empty remainder.
  const std::string relative = path.substr(std::min(path.find_first_not_of('/'), path.size()));
  const auto last_slash = manifest_url.rfind('/');
  const std::string_view base = last_slash == std::string_view::npos ? base_url : manifest_url.substr(0, last_slash);
  return std::string(base) + "/" + relative;
}

// Compares number by number, the first difference deciding: "1.10.0" is newer than "1.9.3" because
// 10 > 9. Missing places count as 0, so "1.2" and "1.2.0" are equal, and equal is not newer.
bool is_newer_version(std::string_view candidate, std::string_view current) {
  const auto left = version_numbers(candidate);
  const auto right = version_numbers(current);
  for (std::size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
    const std::uint64_t a = i < left.size() ? left[i] : 0;
    const std::uint64_t b = i < right.size() ? right[i] : 0;
    if (a != b) return a > b;
  }
  return false;
}

Result<Json> update_check_result(std::string_view current_version, std::string_view manifest_url,
                                 const UpdateManifest& manifest, std::string_view base_url) {
  const std::string latest(common::trim_unicode(manifest.version));
  // Parsing accepts a version of nothing but white space, so it is turned away here, after
  // trimming.
  if (latest.empty()) return fail("invalid update manifest: missing version");
  const auto download = resolve_download_url(manifest_url, manifest, base_url);
  Json check = Json::object();
  check["currentVersion"] = std::string(current_version);
  check["latestVersion"] = latest;
  check["updateAvailable"] = is_newer_version(latest, current_version);
  // Null rather than a missing key, so the answer has the same keys whatever the manifest left
  // out.
  check["downloadUrl"] = download ? Json(*download) : Json(nullptr);
  check["notes"] = text_or_null(manifest.notes);
  check["publishedAt"] = text_or_null(manifest.published_at);
  check["platform"] = kPlatformLabel;
  check["packageKind"] = kPackageKind;
  check["manifestUrl"] = std::string(manifest_url);
  return check;
}

}  // namespace updates
