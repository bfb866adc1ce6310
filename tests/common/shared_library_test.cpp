/*
 * Checks that a library opened at run time yields typed functions or an error naming the library
 * and the reason, and that `load_once` runs a loader once and repeats its outcome. The first half
 * uses zlib and names that do not exist, the second two small loaders that count their calls.
 * Those counters are never reset, so each loader serves one test only.
 */
#include "common/shared_library.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using common::SharedLibrary;

TEST(SharedLibrary, ResolvesATypedFunctionOfARealLibrary) {
  auto library = SharedLibrary::open("libz.so.1");
  ASSERT_TRUE(library) << library.error();
  // The pointer type comes from the declaration in `zlib.h`, so it cannot drift from the real
  // signature.
  decltype(&zlibVersion) version = nullptr;
  ASSERT_TRUE(library->resolve(version, "zlibVersion"));
  EXPECT_STREQ(version(), ZLIB_VERSION);
}

TEST(SharedLibrary, FailuresNameTheLibraryAndTheLoadersReason) {
  // A null `symbol` marks a case where opening must already fail; otherwise the library opens and
  // the lookup fails.
  struct Case {
    const char* library;
    const char* symbol;
    std::string expected_start;
    std::string expected_reason;
  };
  const Case cases[] = {
      {"libmurmelo-absent.so.7", nullptr, "could not load libmurmelo-absent.so.7: ", "cannot open shared object file"},
      {"/nonexistent/libz.so.1", nullptr, "could not load /nonexistent/libz.so.1: ", "No such file or directory"},
      {"libz.so.1", "murmelo_absent_function",
       "could not load libz.so.1: ", "undefined symbol: murmelo_absent_function"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.library);
    auto library = SharedLibrary::open(test.library);
    std::string error;
    if (!library) {
      error = library.error();
    } else {
      void (*function)() = nullptr;
      const auto resolved = library->resolve(function, test.symbol);
      ASSERT_FALSE(resolved);
      // A failed lookup must leave the caller's pointer null.
      EXPECT_EQ(function, nullptr);
      error = resolved.error();
    }
    EXPECT_TRUE(error.starts_with(test.expected_start)) << error;
    EXPECT_NE(error.find(test.expected_reason), std::string::npos) << error;
  }
}

std::atomic<int> table_loads{0};

struct Table {
  int value = 0;
};

common::Result<Table> load_table() {
  ++table_loads;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the other threads arrive meanwhile
  return Table{42};
}

std::atomic<int> failing_loads{0};

common::Result<Table> load_failing_table() {
  ++failing_loads;
  return common::fail("could not load libabsent.so.1: gone");
}

TEST(LoadOnce, ThreadsAskingTogetherShareOneLoadAndItsTable) {
  std::vector<const Table*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t index = 0; index < seen.size(); ++index) {
    // Each thread writes only its own slot, and the slots are read after the joins, so no lock is
    // needed. `index` is captured by value because the loop goes on changing it.
    threads.emplace_back([&seen, index] { seen[index] = common::load_once<load_table>().value_or(nullptr); });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(table_loads.load(), 1);
  ASSERT_NE(seen[0], nullptr);
  EXPECT_EQ(seen[0]->value, 42);
  // Equal addresses show one shared table, where equal values could also come from copies.
  for (const Table* table : seen) EXPECT_EQ(table, seen[0]);
}

TEST(LoadOnce, AFailedLoadGivesItsErrorAgainWithoutRetrying) {
  for (int call = 0; call < 3; ++call) {
    const auto loaded = common::load_once<load_failing_table>();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), "could not load libabsent.so.1: gone");
  }
  // Three calls, one load: the failure is remembered too.
  EXPECT_EQ(failing_loads.load(), 1);
}

}  // namespace
