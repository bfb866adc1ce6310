#pragma once
// The transcript library's database: opening, the schema and its upgrades, and `HistoryDb`, the one
// connection behind one lock through which everything reads and writes the library.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>

#include "common/result.h"
#include "common/sqlite.h"

namespace history {

using common::sqlite::Connection;

// The library's tunables, with the program's values.
struct Settings {
  // How long a statement waits for another connection's lock before it fails.
  int busy_timeout_ms = 5000;
  // Pages are read through a memory map of up to this many bytes of the file (SQLite caps it at its
  // build limit). Search and listing read pages from all over a large library; without the map each
  // such page costs a system call.
  std::int64_t memory_map_bytes = std::int64_t{1} << 31;
  // A search checks the index's candidate segments one by one when there are at most this many, and
  // otherwise reads each transcript's texts, stopping at its first match. The default chooses per
  // search, from the library's size, whichever reads less.
  static constexpr std::size_t kCandidateLimitFromSize = SIZE_MAX;
  std::size_t search_candidate_limit = kCandidateLimitFromSize;
  // A search for one word needs no check in the transcripts where the word index shows it as a whole
  // word. When at most this many transcripts are left, it checks those alone, each one's texts until
  // the first match, and otherwise goes on as above. The default allows a fortieth of the library's
  // transcripts, whose texts take about that share of a scan to read.
  static constexpr std::size_t kUnprovenLimitFromSize = SIZE_MAX;
  std::size_t search_unproven_limit = kUnprovenLimitFromSize;
};

// Opens the library at `db_path` (the setup step passes app_data_dir()/history.db), creating the
// folder and the file when missing, and brings the schema up to date.
//
// A file SQLite reports as not a database or corrupt is moved aside (see quarantine_db) and a new
// empty library is made in its place. Any other failure (locked, unreadable, disk full) leaves the
// file where it is and fails, so this run can fall back to memory and the next run finds the
// library again.
common::Result<Connection> open(const std::filesystem::path& db_path, const Settings& settings = {});

// A private library that lives in memory only, for when no file can be used.
common::Result<Connection> open_in_memory();

// Creates the missing tables and indexes and runs the upgrade steps (whose failures, such as
// "duplicate column name", are expected and ignored).
common::Status init_schema(Connection& connection);

// The one database connection of the program. The connection has no lock of its own, so it may
// only be used through a Lock. The lock is not re-entrant: code that holds it calls only the
// functions that take the connection itself.
class HistoryDb {
 public:
  explicit HistoryDb(Connection connection, Settings settings = {})
      : settings_(settings), connection_(std::move(connection)) {}

  const Settings& settings() const { return settings_; }

  class Lock {
   public:
    Connection& connection() { return db_->connection_; }

   private:
    friend class HistoryDb;
    explicit Lock(HistoryDb& db) : db_(&db), guard_(db.mutex_) {}
    HistoryDb* db_;
    std::unique_lock<std::mutex> guard_;
  };

  // Waits for the library without a time limit and holds it until the Lock goes.
  Lock lock() { return Lock(*this); }

 private:
  const Settings settings_;
  std::mutex mutex_;
  Connection connection_;
};

}  // namespace history
