#pragma once
// Shared libcurl set-up: global initialisation once per process, and standard reason phrases.
#include <string>

namespace common {

// curl_global_init, once, before the first handle of any thread.
void ensure_curl_initialized();

// "404 Not Found": the status code followed by its standard reason phrase (just the code when it
// has none).
std::string http_status_text(long status);

}  // namespace common
