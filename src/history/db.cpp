#include "history/db.h"

#include <sqlite3.h>

#include <string>

#include "common/files.h"
#include "common/log.h"
#include "history/quarantine.h"
#include "history/search_index.h"

namespace history {

using common::fail;
using common::sqlite::Failure;

namespace {

// The columns that later versions added (segments.speaker_id, transcripts.source_type and
// transcripts.source_url) come from the upgrade steps, so old and new files end up alike.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS transcripts (
  id TEXT PRIMARY KEY,
  file_path TEXT NOT NULL,
  file_name TEXT NOT NULL,
  model TEXT NOT NULL,
  language TEXT NOT NULL,
  initial_prompt TEXT,
  duration_ms INTEGER NOT NULL DEFAULT 0,
  word_count INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS segments (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  transcript_id TEXT NOT NULL REFERENCES transcripts(id) ON DELETE CASCADE,
  idx INTEGER NOT NULL,
  start_ms INTEGER NOT NULL,
  end_ms INTEGER NOT NULL,
  text TEXT NOT NULL,
  edited INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_segments_transcript_idx ON segments(transcript_id, idx);
CREATE TABLE IF NOT EXISTS speakers (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  transcript_id TEXT NOT NULL REFERENCES transcripts(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  color TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_speakers_transcript ON speakers(transcript_id);
)sql";

// Each step adds one column; on a file that has it already the step fails harmlessly.
constexpr const char* kUpgradeSteps[] = {
    "ALTER TABLE segments ADD COLUMN speaker_id INTEGER",
    "ALTER TABLE transcripts ADD COLUMN source_type TEXT NOT NULL DEFAULT 'file'",
    "ALTER TABLE transcripts ADD COLUMN source_url TEXT",
};

constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;

// Opens `name` with the library's connection settings. Debian's SQLite starts with foreign keys
// off, so they are switched on here, before any statement runs.
std::expected<Connection, Failure> open_connection(const std::string& name, const Settings& settings) {
  auto connection = Connection::open(name, kOpenFlags);
  if (!connection) return connection;
  sqlite3* handle = connection->handle();
  sqlite3_extended_result_codes(handle, 1);
  sqlite3_busy_timeout(handle, settings.busy_timeout_ms);
  int enabled = 0;
  if (sqlite3_db_config(handle, SQLITE_DBCONFIG_ENABLE_FKEY, 1, &enabled) != SQLITE_OK || enabled != 1) {
    return std::unexpected(Failure{connection->last_error_code(), "could not enable foreign keys"});
  }
  return connection;
}

// Set once the schema step is done, so that opening never maps the file; the first read after it
// does. Only a speed-up: without it the library reads the same through system calls.
Connection with_memory_map(Connection connection, const Settings& settings) {
  const std::string map_size = "PRAGMA mmap_size = " + std::to_string(settings.memory_map_bytes);
  (void)connection.execute(map_size.c_str());
  return connection;
}

common::Result<Connection> open_initialised(const std::string& name, const Settings& settings) {
  auto connection = open_connection(name, settings);
  if (!connection) return fail(connection.error().message);
  MU_CHECK(init_schema(*connection));
  return with_memory_map(std::move(*connection), settings);
}

// Only these mean the bytes are not a usable library. Everything else (busy, locked, no access,
// disk full, I/O) is a healthy file that this run cannot use.
bool is_damaged_file(int code) { return code == SQLITE_NOTADB || code == SQLITE_CORRUPT; }

common::Result<Connection> replace_damaged(const std::filesystem::path& db_path, const Settings& settings,
                                           const char* what, const std::string& cause) {
  common::log("history", std::string(what) + ", quarantining db: " + cause);
  MU_CHECK(quarantine_db(db_path));
  return open_initialised(db_path.string(), settings);
}

}  // namespace

common::Status init_schema(Connection& connection) {
  MU_CHECK(connection.execute(kSchema));
  for (const char* step : kUpgradeSteps) (void)connection.execute(step);
  // Search works without its index, only slower, so a library is never refused for it.
  if (auto index = ensure_search_index(connection); !index) {
    common::log("history", "search index unavailable: " + index.error());
  }
  return {};
}

common::Result<Connection> open(const std::filesystem::path& db_path, const Settings& settings) {
  if (db_path.has_parent_path()) MU_CHECK(common::create_dirs(db_path.parent_path()));

  auto connection = open_connection(db_path.string(), settings);
  if (!connection) {
    if (!is_damaged_file(connection.error().code)) return fail(connection.error().message);
    return replace_damaged(db_path, settings, "open failed", connection.error().message);
  }
  auto schema = init_schema(*connection);
  if (schema) return with_memory_map(std::move(*connection), settings);

  const int code = connection->last_error_code();
  if (!is_damaged_file(code)) return fail(schema.error());
  // Closed before the move so the old file is not held open beside the new one.
  connection->close();
  return replace_damaged(db_path, settings, "schema init failed", schema.error());
}

common::Result<Connection> open_in_memory() { return open_initialised(":memory:", Settings{}); }

}  // namespace history
