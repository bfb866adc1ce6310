/*
 * Answers the web view's requests for the page scheme from the embedded asset table.
 * register_page_scheme hands WebKit one PageScheme, and on_request receives it with each request,
 * looks up the path and sends the body with its type and the security policy. Refused addresses
 * and missing assets both end as a not-found error.
 */
#include "host/page_scheme.h"

#include "host/bridge_protocol.h"

namespace host {

namespace {

// Shared by all requests of a context. It owns the policy text but only points to the assets.
struct PageScheme {
  const AssetTable* assets;
  std::string content_security_policy;
};

// WebKit does not take over the error, so it is freed here after the request is finished.
void finish_not_found(WebKitURISchemeRequest* request, const std::string& message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* scheme = static_cast<const PageScheme*>(data);
  // The lookup below sees only the path, so the full address has to be checked first.
  if (!is_local_page_uri(webkit_uri_scheme_request_get_uri(request))) {
    finish_not_found(request, "unknown page address");
    return;
  }
  auto asset = scheme->assets->lookup(webkit_uri_scheme_request_get_path(request));
  if (!asset) {
    finish_not_found(request, asset.error());
    return;
  }
  // The bytes are not copied: GBytes points into this heap vector and deletes it when the last
  // reference goes. The stream may still be read after this function returns, so a local vector
  // would not live long enough.
  auto* body = new std::vector<std::uint8_t>(std::move(asset->body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer owned) { delete static_cast<std::vector<std::uint8_t>*>(owned); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_content_type(response, asset->mime_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", scheme->content_security_policy.c_str());
  soup_message_headers_append(headers, "Content-Type", asset->mime_type.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  // The response takes ownership of the headers, so they are not released below, unlike the three
  // objects created here.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

void register_page_scheme(WebKitWebContext* context, const AssetTable& assets, std::string content_security_policy) {
  // WebKit keeps this pointer as the handler's data and calls the deleter below when it drops the
  // handler.
  auto* scheme = new PageScheme{&assets, std::move(content_security_policy)};
  webkit_web_context_register_uri_scheme(context, kPageScheme, on_request, scheme,
                                         [](gpointer data) { delete static_cast<PageScheme*>(data); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
  // Module scripts are fetched in CORS mode, also from the page's own origin.
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
}

}  // namespace host
