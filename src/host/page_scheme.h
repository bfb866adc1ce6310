#pragma once
// The page scheme: murmelo://localhost/ serves the embedded web build, with the page's content
// security policy on every response. The scheme is secure (the page gets secure-context features)
// and not local (it never reaches file: URLs).
#include <webkit2/webkit2.h>

#include <string>

#include "host/assets.h"

namespace host {

// `assets` must outlive the context.
void register_page_scheme(WebKitWebContext* context, const AssetTable& assets, std::string content_security_policy);

}  // namespace host
