#include "common/http.h"

#include <curl/curl.h>

namespace common {

namespace {

Result<CurlApi> load_curl() {
  CurlApi api;
  MU_TRY(api.library, SharedLibrary::open("libcurl.so.4"));
#define MU_CURL_RESOLVE(name) MU_LIBRARY_RESOLVE(api, curl_, name)
  MU_CURL_FUNCTIONS(MU_CURL_RESOLVE)
#undef MU_CURL_RESOLVE
  if (const CURLcode code = api.global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
    return fail(std::string("could not start libcurl: ") + api.easy_strerror(code));
  }
  return api;
}

}  // namespace

Result<const CurlApi*> curl_api() { return load_once<load_curl>(); }

const char* allowed_web_protocols() {
#ifdef MURMELO_TEST_HOOKS
  return "http,https";
#else
  return "https";
#endif
}

void set_common_get_options(const CurlApi& api, CURL* curl, const std::string& url, long connect_timeout_secs,
                            long stall_secs) {
  api.easy_setopt(curl, CURLOPT_URL, url.c_str());
  api.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  api.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, allowed_web_protocols());
  api.easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, allowed_web_protocols());
  api.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  api.easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  api.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, connect_timeout_secs);
  api.easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  api.easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, stall_secs);
}

const char* http_reason_phrase(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return nullptr;
  }
}

std::string http_status_text(long status) {
  const char* phrase = http_reason_phrase(status);
  return phrase ? std::to_string(status) + " " + phrase : std::to_string(status);
}

}  // namespace common
