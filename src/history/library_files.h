#pragma once
// The files the library itself stands on: its database with the journal files SQLite keeps beside
// it, and its transcripts' media files, some of which the library made itself (bundle imports put
// their media in the imports folder of the data root).
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "history/db.h"

namespace history {

// Where bundle imports put their media, under the data root.
inline constexpr const char* kImportsFolder = "imports";

struct LibraryFiles {
  // The database file, then its journal files ("-journal", "-wal", "-shm"), named whether they are
  // there now or not. None for a library in memory.
  std::vector<std::filesystem::path> database;
  std::vector<std::filesystem::path> media;  // every transcript's, as stored
};

// The caller holds the lock.
common::Result<LibraryFiles> library_files(Connection& connection);

// The media file that goes with `transcript_id` when it is deleted: one the library made (a regular
// file directly in `imports_folder`) that no other transcript uses, by its path or as the same
// file. Nothing for any other file: those the user chose are never removed. The caller holds the
// lock.
common::Result<std::optional<std::filesystem::path>> media_to_remove_with(Connection& connection,
                                                                          std::string_view transcript_id,
                                                                          const std::filesystem::path& imports_folder);

}  // namespace history
