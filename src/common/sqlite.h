#pragma once
// A thin RAII layer over SQLite's C interface: a connection, a prepared statement and a savepoint.
//
// Every value reaches SQL as a bound parameter; the SQL text itself is always a constant of the
// caller. Errors are the database's own message (sqlite3_errmsg), the text users and callers see.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace common::sqlite {

// Why an open failed: SQLite's primary result code with the message, so a caller can tell a
// damaged file from a busy or unreadable one.
struct Failure {
  int code = 0;
  std::string message;
};

class Statement;

class Connection {
 public:
  // Opens `name` (a path, a "file:" URI or ":memory:") with the sqlite3_open_v2 `flags`.
  static std::expected<Connection, Failure> open(const std::string& name, int flags);

  Connection() = default;
  ~Connection();
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool is_open() const { return db_ != nullptr; }
  sqlite3* handle() const { return db_; }
  void close();

  // Runs every statement of a constant SQL text (no parameters).
  Status execute(const char* sql);
  Result<Statement> prepare(std::string_view sql);

  // The path of the main database file; empty for a database in memory.
  std::string file_name() const;
  std::int64_t last_insert_rowid() const;
  // Rows changed by the last INSERT, UPDATE or DELETE.
  std::int64_t changes() const;
  // Primary result code of the last failed call on this connection.
  int last_error_code() const;
  std::string last_error_text() const;

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

class Statement {
 public:
  Statement() = default;
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameters are numbered from 1, as in "?1".
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, std::string_view text);
  Statement& bind_null(int index);
  Statement& bind(int index, const std::optional<std::string>& text);
  Statement& bind(int index, const std::optional<std::int64_t>& value);

  // Advances to the next row: true when a row is ready, false when done, or the error text.
  Result<bool> step();
  // Steps to the end, for statements that return no rows.
  Status run();
  // Makes the statement ready to run again; bindings are kept until rebound.
  void reset();

  std::int64_t column_int64(int column) const;
  std::string column_text(int column) const;
  bool column_is_null(int column) const;
  std::optional<std::string> column_optional_text(int column) const;
  std::optional<std::int64_t> column_optional_int64(int column) const;

 private:
  friend class Connection;
  Statement(sqlite3_stmt* statement, sqlite3* db) : statement_(statement), db_(db) {}
  std::string error_text() const;

  sqlite3_stmt* statement_ = nullptr;
  sqlite3* db_ = nullptr;
  // The first bind error, reported by the next step so call chains stay simple.
  std::optional<std::string> bind_error_;
};

// A named savepoint: everything done while it is open is undone unless commit() succeeds.
// Savepoints nest, so one can run inside a caller's transaction.
class Savepoint {
 public:
  // `name` is a constant SQL identifier of the caller, never a value.
  static Result<Savepoint> begin(Connection& connection, const char* name);

  ~Savepoint();
  Savepoint(Savepoint&& other) noexcept;
  Savepoint& operator=(Savepoint&&) = delete;
  Savepoint(const Savepoint&) = delete;
  Savepoint& operator=(const Savepoint&) = delete;

  Status commit();

 private:
  Savepoint(Connection& connection, const char* name) : connection_(&connection), name_(name) {}
  void roll_back();

  Connection* connection_ = nullptr;
  std::string name_;
  bool open_ = false;
  bool outermost_ = false;  // it began the connection's transaction
};

}  // namespace common::sqlite
