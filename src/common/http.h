#pragma once
// Shared libcurl set-up: the library, loaded and initialised on first use, and standard reason
// phrases.
#include <curl/curl.h>

#include <string>

#include "common/result.h"
#include "common/shared_library.h"

namespace common {

// The libcurl functions the program calls (curl_<name>).
#define MU_CURL_FUNCTIONS(X) \
  X(global_init)             \
  X(easy_init)               \
  X(easy_cleanup)            \
  X(easy_setopt)             \
  X(easy_getinfo)            \
  X(easy_perform)            \
  X(easy_strerror)

struct CurlApi {
  SharedLibrary library;
#define MU_CURL_FIELD(name) MU_LIBRARY_FUNCTION(curl_, name)
  MU_CURL_FUNCTIONS(MU_CURL_FIELD)
#undef MU_CURL_FIELD
};

// libcurl, loaded and globally initialised on the first call (from any thread); later calls give
// the same table, or the same error.
Result<const CurlApi*> curl_api();

// Protocols a request and its redirects may use: "https", and in test builds also "http" (loopback
// servers stand in for the real ones there).
const char* allowed_web_protocols();

// Sets what every GET of ours shares: the address, no signals (requests run on worker threads),
// the allowed protocols for the request and its redirects, up to 10 redirects followed, the connect
// timeout, and the stall limit (under 1 byte/s for `stall_secs` ends the transfer).
void set_common_get_options(const CurlApi& api, CURL* curl, const std::string& url, long connect_timeout_secs,
                            long stall_secs);

// The standard reason phrase of a status code ("Not Found"), or null when it has none.
const char* http_reason_phrase(long status);

// "404 Not Found": the status code followed by its standard reason phrase (just the code when it
// has none).
std::string http_status_text(long status);

}  // namespace common
