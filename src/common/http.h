#pragma once
// Shared libcurl set-up: global initialisation once per process, and standard reason phrases.
#include <curl/curl.h>

#include <string>

namespace common {

// curl_global_init, once, before the first handle of any thread.
void ensure_curl_initialized();

// Protocols a request and its redirects may use: "https", and in test builds also "http" (loopback
// servers stand in for the real ones there).
const char* allowed_web_protocols();

// Sets what every GET of ours shares: the address, no signals (requests run on worker threads),
// the allowed protocols for the request and its redirects, up to 10 redirects followed, the connect
// timeout, and the stall limit (under 1 byte/s for `stall_secs` ends the transfer).
void set_common_get_options(CURL* curl, const std::string& url, long connect_timeout_secs, long stall_secs);

// The standard reason phrase of a status code ("Not Found"), or null when it has none.
const char* http_reason_phrase(long status);

// "404 Not Found": the status code followed by its standard reason phrase (just the code when it
// has none).
std::string http_status_text(long status);

}  // namespace common
