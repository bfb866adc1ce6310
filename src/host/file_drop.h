#pragma once
// Files dragged from other programs onto a web view: instead of the web view opening a dropped
// file, the page gets the events
//   "murmelo://drag-enter" {paths, position: {x, y}}, "murmelo://drag-over" {position},
//   "murmelo://drag-drop" {paths, position: {x, y}}, "murmelo://drag-leave" null
// in that window only. Drags that start inside the page stay the web view's own.
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "common/json.h"

namespace host {

using ViewEventSink = std::function<void(const std::string& event, const common::Json& payload)>;

// Takes over file drops on `view`; `send` delivers an event to this view's page.
void watch_file_drops(WebKitWebView* view, ViewEventSink send);

}  // namespace host
