#pragma once
// Opens a file the user chose with the desktop's default application for its kind.
#include <string>

#include "common/result.h"

namespace host {

// Refuses what is no plain data file (common::check_safe_to_open), then starts the default
// application of the file's kind on it. Never waits on the path: it is opened once without
// waiting, and the kind is told from its name and the bytes read through that descriptor.
common::Status open_with_default_application(const std::string& path);

}  // namespace host
