// Fetching the update manifest over HTTPS with libcurl (loaded on the first check).
#include <curl/curl.h>

#include <memory>

#include "common/http.h"
#include "lib/app.h"
#include "lib/dispatcher.h"
#include "updates/updates.h"

namespace updates {

using common::fail;
using common::Json;
using common::Result;

namespace {

constexpr std::size_t kMaxManifestBytes = 1 << 20;
constexpr long kConnectTimeoutSecs = 10;

bool is_success(long status) { return status >= 200 && status <= 299; }

struct Response {
  const common::CurlApi* api = nullptr;
  CURL* handle = nullptr;
  std::string body;
  bool too_large = false;
  long head_status = 0;  // of the last response head that arrived whole
};

// Called per header line; the empty line ends a head.
std::size_t note_head(char* data, std::size_t size, std::size_t count, void* user) {
  auto* response = static_cast<Response*>(user);
  const std::string_view line(data, size * count);
  if (line == "\r\n" || line == "\n") {
    response->api->easy_getinfo(response->handle, CURLINFO_RESPONSE_CODE, &response->head_status);
  }
  return line.size();
}

std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* response = static_cast<Response*>(user);
  const std::size_t bytes = size * count;
  long status = 0;
  response->api->easy_getinfo(response->handle, CURLINFO_RESPONSE_CODE, &status);
  if (!is_success(status)) return bytes;  // only a manifest's body is kept
  if (response->body.size() + bytes > kMaxManifestBytes) {
    response->too_large = true;
    return 0;  // ends the transfer
  }
  response->body.append(data, bytes);
  return bytes;
}

struct Fetched {
  long status = 0;
  std::string body;
};

// One GET; the error is the whole failure text of the check. Once a 2xx head is in, the request was
// sent, so a transfer that fails after it failed to read the manifest.
Result<Fetched> fetch(const common::CurlApi& api, const std::string& url, long stall_secs) {
  std::unique_ptr<CURL, decltype(api.easy_cleanup)> handle(api.easy_init(), api.easy_cleanup);
  if (!handle) return fail("update check failed: could not create an HTTP client");
  Response response{&api, handle.get()};
  char error_text[CURL_ERROR_SIZE] = {};
  CURL* curl = handle.get();
  common::set_common_get_options(api, curl, url, kConnectTimeoutSecs, stall_secs);
  api.easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  api.easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
  api.easy_setopt(curl, CURLOPT_HEADERFUNCTION, note_head);
  api.easy_setopt(curl, CURLOPT_HEADERDATA, &response);
  api.easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect_body);
  api.easy_setopt(curl, CURLOPT_WRITEDATA, &response);
  const CURLcode code = api.easy_perform(curl);
  if (response.too_large) return fail("invalid update manifest: body too large");
  if (code != CURLE_OK) {
    const std::string detail = error_text[0] != '\0' ? error_text : api.easy_strerror(code);
    if (is_success(response.head_status)) return fail("invalid update manifest: " + detail);
    // Only a 2xx body is ever read: an error head decides by itself, whatever happened to its body.
    // A redirect's head is not final, so a failure after it (or before any head) was a failed send.
    if (response.head_status >= 400) return Fetched{response.head_status, {}};
    return fail("update check failed: " + detail);
  }
  Fetched fetched;
  api.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &fetched.status);
  fetched.body = std::move(response.body);
  return fetched;
}

// The settings start-up registered, else the build's.
FeedSettings feed_settings(lib::App& app) {
  const auto registered = app.state().get<FeedSettings>();
  return registered ? *registered : FeedSettings{};
}

}  // namespace

Result<Json> check_for_updates(std::string_view current_version, const FeedSettings& feed) {
  const auto api = common::curl_api();
  if (!api) return fail("update check failed: " + api.error());
  std::string not_found_text;
  for (const std::string& url : fallback_manifest_urls(feed.base_url, platform_key())) {
    MU_TRY(const Fetched fetched, fetch(**api, url, feed.stall_secs));
    if (fetched.status == 404) {
      not_found_text = "update feed not found at " + url;
      continue;
    }
    if (fetched.status < 200 || fetched.status > 299) {
      return fail("update check failed with status " + common::http_status_text(fetched.status));
    }
    auto manifest = parse_manifest(fetched.body);
    if (!manifest) return fail("invalid update manifest: " + manifest.error());
    return update_check_result(current_version, url, *manifest, feed.base_url);
  }
  return fail(not_found_text);
}

void register_commands(lib::CommandTable& table) {
  table.add("check_for_updates", lib::Mode::Async,
            [](lib::Call& call) { return check_for_updates(call.app.version(), feed_settings(call.app)); });
}

}  // namespace updates
