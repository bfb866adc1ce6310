#pragma once
// Test builds only: file dialogs answered from a queue file that the test writes, so end-to-end
// tests choose and save files without a window manager. The queue holds one JSON answer a line:
// a path, a list of paths, or null (a cancelled dialog). Each dialog takes the first line, and
// appends what it was asked ({"kind": "open" or "save", "options": {...}}) as one line to the
// queue's path followed by ".asked".
#include <filesystem>
#include <string_view>

#include "common/json.h"
#include "common/result.h"

namespace host {

// The next queued answer; null when the queue is empty or missing. A line that is not JSON fails.
common::Result<common::Json> take_queued_dialog_answer(const std::filesystem::path& queue, std::string_view kind,
                                                       const common::Json& options);

}  // namespace host
