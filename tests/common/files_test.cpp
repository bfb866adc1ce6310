#include "common/files.h"

#include <gtest/gtest.h>

#include "common/clock.h"
#include "common/os_error.h"
#include "support/temp_dir.h"

namespace {

using testing_support::TempDir;
namespace fs = std::filesystem;

TEST(Files, AtomicWriteReplacesWholeAndLeavesNoTemporaryFile) {
  TempDir dir;
  const auto target = dir / "notes.txt";
  ASSERT_TRUE(common::write_file_atomic(target, "first"));
  ASSERT_TRUE(common::write_file_atomic(target, "second"));
  EXPECT_EQ(testing_support::read_text(target), "second");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(Files, AtomicWriteIntoAMissingFolderFailsWithTheSystemText) {
  TempDir dir;
  const auto written = common::write_file_atomic(dir / "absent" / "x.txt", "x");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "No such file or directory (os error 2)");
}

TEST(Files, TemporarySiblingKeepsTheFinalExtensionLast) {
  const auto temp = common::unique_temp_sibling("/data/abc.preview.wav");
  EXPECT_EQ(temp.parent_path(), "/data");
  EXPECT_EQ(temp.extension(), ".wav");
  EXPECT_NE(temp, common::unique_temp_sibling("/data/abc.preview.wav"));
}

TEST(Files, FirstFreeNameTriesThirtyTwoNames) {
  TempDir dir;
  auto create = [](const fs::path& path) -> common::Result<bool> {
    bool existed = false;
    MU_CHECK(common::create_new_file(path, "x", existed));
    return !existed;
  };
  const auto first = common::first_free_name(dir.path(), "take-5", ".wav", create, "all taken");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->filename(), "take-5.wav");
  const auto second = common::first_free_name(dir.path(), "take-5", ".wav", create, "all taken");
  EXPECT_EQ(second->filename(), "take-5-1.wav");
  for (int i = 2; i <= 31; ++i) ASSERT_TRUE(common::first_free_name(dir.path(), "take-5", ".wav", create, "all taken"));
  EXPECT_TRUE(fs::exists(dir / "take-5-31.wav"));
  const auto exhausted = common::first_free_name(dir.path(), "take-5", ".wav", create, "all taken");
  ASSERT_FALSE(exhausted);
  EXPECT_EQ(exhausted.error(), "all taken");
}

TEST(Files, NonEmptyFileMeansARegularFileWithBytes) {
  TempDir dir;
  testing_support::write_text(dir / "empty", "");
  testing_support::write_text(dir / "full", "1");
  EXPECT_FALSE(common::has_nonempty_file(dir / "empty"));
  EXPECT_TRUE(common::has_nonempty_file(dir / "full"));
  EXPECT_FALSE(common::has_nonempty_file(dir.path()));
  EXPECT_FALSE(common::has_nonempty_file(dir / "absent"));
}

TEST(Clock, CanBePinnedForNamesMadeFromTheTime) {
  common::set_fake_clock(1712345678901);
  EXPECT_EQ(common::now_unix_ms(), 1712345678901u);
  EXPECT_EQ(common::now_unix_secs(), 1712345678u);
  common::set_fake_clock(std::nullopt);
  EXPECT_GT(common::now_unix_ms(), 1712345678901u);
}

TEST(OsError, ReadsLikeTheSystemText) {
  EXPECT_EQ(common::os_error_text(2), "No such file or directory (os error 2)");
  EXPECT_EQ(common::os_error_text(std::make_error_code(std::errc::permission_denied)),
            "Permission denied (os error 13)");
}

}  // namespace
