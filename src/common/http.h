#pragma once
// Shared libcurl set-up: global initialisation once per process, and standard reason phrases.
#include <string>

namespace common {

// curl_global_init, once, before the first handle of any thread.
void ensure_curl_initialized();

// Protocols a request and its redirects may use: "https", and in test builds also "http" (loopback
// servers stand in for the real ones there).
const char* allowed_web_protocols();

// A time limit in seconds: `fallback`, or in test builds the number in the environment variable
// `test_override` when it is set.
long time_limit_seconds(const char* test_override, long fallback);

// "404 Not Found": the status code followed by its standard reason phrase (just the code when it
// has none).
std::string http_status_text(long status);

}  // namespace common
