/*
 * Carries SQL from a connection through prepared statements to rows, and turns SQLite's result
 * codes into error texts. A connection prepares a statement, the caller binds its parameters, then
 * step() or run() executes it and columns are read from the current row. Bind calls return the
 * statement so that they chain. A savepoint runs its SQL through a pointer to its connection,
 * which must therefore stay open and in place until the savepoint ends.
 */
#include "common/sqlite.h"

#include <sqlite3.h>

#include <utility>

namespace common::sqlite {

// ---- Connection ----

std::expected<Connection, Failure> Connection::open(const std::string& name, int flags) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open can still yield a handle. Its message is copied before the close frees it;
    // with no handle the text comes from the code alone. The mask drops the extended part of a
    // code: 526 & 0xff gives 14, SQLITE_CANTOPEN.
    Failure failure{rc & 0xff, db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc)};
    sqlite3_close_v2(db);
    return std::unexpected(std::move(failure));
  }
  return Connection(db);
}

Connection::~Connection() { close(); }

Connection::Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    close();
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

void Connection::close() {
  // close_v2 defers the close until the last statement is finalised instead of failing.
  if (db_ != nullptr) sqlite3_close_v2(std::exchange(db_, nullptr));
}

Status Connection::execute(const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message != nullptr ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    return fail(std::move(text));
  }
  return {};
}

Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* statement = nullptr;
  // The length is passed because a string_view need not end in a null byte.
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK) {
    return fail(sqlite3_errmsg(db_));
  }
  return Statement(statement, db_);
}

std::string Connection::file_name() const {
  const char* name = db_ != nullptr ? sqlite3_db_filename(db_, "main") : nullptr;
  return name != nullptr ? name : "";
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }

int Connection::last_error_code() const { return sqlite3_errcode(db_) & 0xff; }

std::string Connection::last_error_text() const { return sqlite3_errmsg(db_); }

// ---- Statement ----

Statement::~Statement() { sqlite3_finalize(statement_); }

Statement::Statement(Statement&& other) noexcept
    : statement_(std::exchange(other.statement_, nullptr)),
      db_(std::exchange(other.db_, nullptr)),
      bind_error_(std::move(other.bind_error_)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(statement_);
    statement_ = std::exchange(other.statement_, nullptr);
    db_ = std::exchange(other.db_, nullptr);
    bind_error_ = std::move(other.bind_error_);
  }
  return *this;
}

std::string Statement::error_text() const { return sqlite3_errmsg(db_); }

namespace {
// Copies the text at once, since a later call on the connection replaces it. If parameters 2 and 3
// both fail, step() reports the failure of 2.
void remember_bind_error(int rc, sqlite3* db, std::optional<std::string>& first_error) {
  if (rc != SQLITE_OK && !first_error) first_error = sqlite3_errmsg(db);
}
}  // namespace

Statement& Statement::bind(int index, std::int64_t value) {
  remember_bind_error(sqlite3_bind_int64(statement_, index, value), db_, bind_error_);
  return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's text may be gone before step()
  // runs.
  remember_bind_error(sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8),
                      db_, bind_error_);
  return *this;
}

Statement& Statement::bind_null(int index) {
  remember_bind_error(sqlite3_bind_null(statement_, index), db_, bind_error_);
  return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& text) {
  return text ? bind(index, std::string_view(*text)) : bind_null(index);
}

Statement& Statement::bind(int index, const std::optional<std::int64_t>& value) {
  return value ? bind(index, *value) : bind_null(index);
}

Result<bool> Statement::step() {
  // A failed bind keeps the statement from running with a parameter unset. Neither reset() nor a
  // later successful bind clears the error.
  if (bind_error_) return fail(*bind_error_);
  switch (sqlite3_step(statement_)) {
    case SQLITE_ROW: return true;
    case SQLITE_DONE: return false;
    default: return fail(error_text());
  }
}

Status Statement::run() {
  while (true) {
    MU_TRY(const bool has_row, step());
    if (!has_row) return {};
  }
}

// The dropped result only repeats the error of the last step, which step() has already returned.
void Statement::reset() { sqlite3_reset(statement_); }

std::int64_t Statement::column_int64(int column) const { return sqlite3_column_int64(statement_, column); }

std::string Statement::column_text(int column) const {
  // The text is fetched before its size, because fetching may convert the value and the size must
  // count the converted bytes. Using the size keeps embedded null bytes; a NULL column gives an
  // empty string.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  const int size = sqlite3_column_bytes(statement_, column);
  return text != nullptr ? std::string(text, static_cast<std::size_t>(size)) : std::string();
}

bool Statement::column_is_null(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }

std::optional<std::string> Statement::column_optional_text(int column) const {
  // Asked before the value is read, as a conversion leaves the column's reported type undefined.
  if (column_is_null(column)) return std::nullopt;
  return column_text(column);
}

std::optional<std::int64_t> Statement::column_optional_int64(int column) const {
  if (column_is_null(column)) return std::nullopt;
  return column_int64(column);
}

// ---- Savepoint ----

Result<Savepoint> Savepoint::begin(Connection& connection, const char* name) {
  Savepoint savepoint(connection, name);
  // Read before SAVEPOINT runs, because that statement turns autocommit off itself when no
  // transaction is open.
  savepoint.outermost_ = sqlite3_get_autocommit(connection.handle()) != 0;
  const std::string sql = "SAVEPOINT " + savepoint.name_;
  MU_CHECK(connection.execute(sql.c_str()));
  savepoint.open_ = true;
  return savepoint;
}

Savepoint::Savepoint(Savepoint&& other) noexcept
    : connection_(other.connection_),
      name_(std::move(other.name_)),
      open_(std::exchange(other.open_, false)),
      outermost_(other.outermost_) {}

Savepoint::~Savepoint() {
  if (open_) roll_back();
}

Status Savepoint::commit() {
  const std::string sql = "RELEASE " + name_;
  MU_CHECK(connection_->execute(sql.c_str()));
  // When the release fails, open_ stays set and the destructor rolls the work back.
  open_ = false;
  return {};
}

void Savepoint::roll_back() {
  // Called from the destructor, which has no one to report an error to. When the rollback to the
  // savepoint fails (damaged pages can make it), a savepoint that began the transaction ends it
  // whole, so the connection is never left inside a transaction that nothing will finish.
  const std::string sql = "ROLLBACK TO " + name_ + "; RELEASE " + name_;
  // ROLLBACK TO leaves the savepoint in place, so RELEASE must follow to remove it. An autocommit
  // of 0 means a transaction is still open; a nested savepoint leaves that one to whoever began
  // it.
  if (!connection_->execute(sql.c_str()) && outermost_ && sqlite3_get_autocommit(connection_->handle()) == 0) {
    (void)connection_->execute("ROLLBACK");
  }
  open_ = false;
}

}  // namespace common::sqlite
