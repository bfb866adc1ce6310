#pragma once
// Moving a damaged library file aside so a new one can take its place.
#include <filesystem>

#include "common/result.h"

namespace history {

// Moves the file at `db_path`, with any journal, WAL or shared-memory file SQLite left beside it,
// to "history.corrupt-{unix seconds}.db" in the same folder. An earlier quarantined file is never
// replaced: when the name is taken, "-1" to "-31" go before ".db". No file at `db_path` is success.
common::Status quarantine_db(const std::filesystem::path& db_path);

}  // namespace history
