#pragma once
// The check every export makes of its destination before it writes: an export replaces the file
// there, and the library stands on some files that nothing may replace.
#include <filesystem>

#include "common/result.h"
#include "history/db.h"

namespace exporter {

// Refuses a destination that is the library's database or one of its journal files (these also
// while they do not exist: SQLite would take a file of that name for its own), or the media file of
// a transcript in the library. Files are compared as files, by device and inode through every
// symbolic link, so another spelling of the path or a hard link is caught too.
common::Status check_destination(history::HistoryDb& db, const std::filesystem::path& dest);

}  // namespace exporter
