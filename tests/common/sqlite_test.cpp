/*
 * Exercises Savepoint against real in-memory SQLite databases, a fresh one for each test. Each
 * test begins a savepoint in an inner block, so that its destructor runs at the closing brace, and
 * then looks at what is left: the rows in the table or the transaction state of the connection.
 */
#include "common/sqlite.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

namespace {

using common::sqlite::Connection;
using common::sqlite::Savepoint;

Connection open_memory() {
  auto connection = Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  EXPECT_TRUE(connection);
  return std::move(*connection);
}

// SQLite turns autocommit off while a transaction is open, so zero means that one is still
// pending.
bool in_transaction(const Connection& connection) { return sqlite3_get_autocommit(connection.handle()) == 0; }

TEST(Savepoint, ADroppedSavepointUndoesItsWrites) {
  Connection connection = open_memory();
  ASSERT_TRUE(connection.execute("CREATE TABLE t (x INTEGER)"));
  {
    auto savepoint = Savepoint::begin(connection, "sp");
    ASSERT_TRUE(savepoint);
    ASSERT_TRUE(connection.execute("INSERT INTO t VALUES (1)"));
  }
  EXPECT_FALSE(in_transaction(connection));
  auto count = connection.prepare("SELECT count(*) FROM t");
  ASSERT_TRUE(count);
  ASSERT_EQ(count->step(), true);
  EXPECT_EQ(count->column_int64(0), 0);
}

TEST(Savepoint, ARollbackThatFailsStillEndsTheTransactionItBegan) {
  Connection connection = open_memory();
  ASSERT_TRUE(connection.execute("CREATE TABLE t (x INTEGER)"));
  {
    auto savepoint = Savepoint::begin(connection, "sp");
    ASSERT_TRUE(savepoint);
    // The savepoint's name is gone while a transaction stays open: its own rollback must fail.
    ASSERT_TRUE(connection.execute("RELEASE sp; BEGIN; INSERT INTO t VALUES (1)"));
  }
  EXPECT_FALSE(in_transaction(connection)) << "the connection would stay inside a transaction for ever";
}

TEST(Savepoint, ANestedSavepointLeavesTheOuterTransactionToItsOwner) {
  Connection connection = open_memory();
  ASSERT_TRUE(connection.execute("CREATE TABLE t (x INTEGER); BEGIN"));
  {
    auto savepoint = Savepoint::begin(connection, "sp");
    ASSERT_TRUE(savepoint);
    // The release leaves the outer BEGIN open. The destructor then has no savepoint to roll back,
    // and it must not end a transaction that it did not begin.
    ASSERT_TRUE(connection.execute("RELEASE sp"));
  }
  EXPECT_TRUE(in_transaction(connection));
  ASSERT_TRUE(connection.execute("COMMIT"));
}

}  // namespace
