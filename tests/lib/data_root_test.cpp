/*
 * Exercises how the application data folder is found, created and filled from an older folder.
 * Each test points XDG_DATA_HOME at a temporary home, arranges the old folder, the new root or the
 * name for setting the old one aside, then calls lib::app_data_dir() and inspects the disk. A
 * successful migration copies what the root lacks and then renames the old folder; a failed one
 * reports the system's error text and leaves the old folder where it was. The last two tests
 * repeat this where the no-replace rename is refused.
 */
#include "lib/data_root.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "support/rename_refusal.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_text;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_text;

class DataRoot : public ::testing::Test {
 protected:
  TempDir home;
  // Initialised after home and before the paths below, and in force for the whole test, so
  // app_data_dir() never touches the real user's data.
  ScopedEnv xdg{"XDG_DATA_HOME", home.path().string()};
  fs::path root = home / "Murmelo";
  fs::path old_folder = home / "com.murmelo.app";
  fs::path aside = home / "com.murmelo.legacy-data";
};

TEST_F(DataRoot, FreshInstallCreatesOnlyTheRoot) {
  const auto dir = lib::app_data_dir();
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(*dir, root);
  EXPECT_TRUE(fs::is_directory(root));
  EXPECT_TRUE(fs::is_empty(root));
  EXPECT_FALSE(fs::exists(aside));
}

TEST_F(DataRoot, DefaultsToTheHomeDataFolder) {
  // Passing no value removes the variable that the fixture has set; HOME alone then decides the
  // location.
  ScopedEnv no_xdg("XDG_DATA_HOME", std::nullopt);
  ScopedEnv home_env("HOME", home.path().string());
  EXPECT_EQ(*lib::app_data_dir(), home / ".local" / "share" / "Murmelo");
}

TEST_F(DataRoot, MigratesTheOldFolderOnceAndMovesItAside) {
  write_text(old_folder / "history.db", "db");
  write_text(old_folder / "models" / "ggml-tiny.bin", "weights");
  write_text(old_folder / ".hidden", "h");
  fs::create_directories(old_folder / "recordings" / "empty");
  // Neither link is expected in the root: the migration skips symbolic links, whether they lead to
  // a file or to a folder. Their targets are still copied under their own names.
  fs::create_symlink(old_folder / "history.db", old_folder / "link-to-file");
  fs::create_directory_symlink(old_folder / "models", old_folder / "link-to-folder");
  ::chmod((old_folder / "history.db").c_str(), 0640);

  ASSERT_TRUE(lib::app_data_dir());
  EXPECT_EQ(read_text(root / "history.db"), "db");
  EXPECT_EQ(read_text(root / "models" / "ggml-tiny.bin"), "weights");
  EXPECT_EQ(read_text(root / ".hidden"), "h");
  EXPECT_TRUE(fs::is_directory(root / "recordings" / "empty"));
  // symlink_status does not follow links. A plain exists() would also be false for a copied link
  // whose target has moved, and would hide the mistake.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / "link-to-file")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / "link-to-folder")));
  // The 0640 mode set above has to survive the copy, so a private file does not become readable to
  // others.
  EXPECT_EQ(fs::status(root / "history.db").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_FALSE(fs::exists(old_folder));
  // The old data is renamed rather than deleted, so the original files stay available after the
  // migration.
  EXPECT_EQ(read_text(aside / "history.db"), "db");
  // No temporary copies are left behind.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
  }
}

TEST_F(DataRoot, NeverOverwritesWhatTheRootAlreadyHolds) {
  write_text(old_folder / "history.db", "old");
  write_text(root / "history.db", "new");
  ASSERT_TRUE(lib::app_data_dir());
  EXPECT_EQ(read_text(root / "history.db"), "new");
}

TEST_F(DataRoot, ATakenAsideNameDoesNotBringDeletedFilesBack) {
  write_text(old_folder / "recordings" / "voice-note-1.webm", "v");
  // With the usual aside name occupied, the old folder has to go to the same name with "-1"
  // appended, and the existing folder is left alone.
  fs::create_directories(aside);
  ASSERT_TRUE(lib::app_data_dir());
  EXPECT_TRUE(fs::exists(root / "recordings" / "voice-note-1.webm"));
  EXPECT_TRUE(fs::exists(home / "com.murmelo.legacy-data-1" / "recordings" / "voice-note-1.webm"));

  // Even when the old folder cannot be moved at all, the copy is not repeated.
  write_text(old_folder / "recordings" / "voice-note-2.webm", "w");
  ASSERT_TRUE(lib::app_data_dir());
  // Stands for a user deleting a recording after the migration. If another call repeated the copy,
  // the deleted file would return.
  fs::remove(root / "recordings" / "voice-note-1.webm");
  ASSERT_TRUE(lib::app_data_dir());
  EXPECT_FALSE(fs::exists(root / "recordings" / "voice-note-1.webm"));
  // The second old folder appeared after the first migration had finished, so its contents are not
  // brought in either.
  EXPECT_FALSE(fs::exists(root / "recordings" / "voice-note-2.webm"));
}

TEST_F(DataRoot, FailuresCarryTheSystemTextAndMoveNothingAside) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* error;
  };
  const Case cases[] = {
      {"a file at the old folder's path", [&] { write_text(old_folder, "not a folder"); },
       "Not a directory (os error 20)"},
      {"a file where the root needs a folder",
       [&] {
         fs::create_directories(old_folder / "models");
         write_text(root / "models", "file");
       },
       "File exists (os error 17)"},
      {"a file where the root itself belongs", [&] { write_text(root, "file"); }, "File exists (os error 17)"},
  };
  for (const auto& c : cases) {
    // All cases share one home, so whatever the previous one arranged must go first. remove_all
    // accepts a missing path, a file or a folder.
    fs::remove_all(old_folder);
    fs::remove_all(root);
    c.arrange();
    const auto dir = lib::app_data_dir();
    ASSERT_FALSE(dir) << c.name;
    EXPECT_EQ(dir.error(), c.error) << c.name;
    // The old folder may be renamed only after a complete copy; otherwise a later call would find
    // nothing to copy and the data would seem lost.
    EXPECT_FALSE(fs::exists(aside)) << c.name;
  }
}

TEST_F(DataRoot, AFailedCopyResumesOnTheNextCall) {
  write_text(old_folder / "a.txt", "a");
  fs::create_directories(old_folder / "models");
  write_text(old_folder / "models" / "m.bin", "m");
  // A file sits where the root needs the models folder, so the first call must fail partway
  // through the migration.
  write_text(root / "models", "in the way");
  ASSERT_FALSE(lib::app_data_dir());
  // The source has to stay in place, because the next call needs it to finish the job.
  EXPECT_TRUE(fs::exists(old_folder));
  fs::remove(root / "models");
  ASSERT_TRUE(lib::app_data_dir());
  EXPECT_EQ(read_text(root / "models" / "m.bin"), "m");
  // Holds whether a.txt was copied by the first call or the second: files already present must not
  // stop the retry.
  EXPECT_EQ(read_text(root / "a.txt"), "a");
  EXPECT_FALSE(fs::exists(old_folder));
}

// Runs in a child under the rename-refusing library only (see the next test).
TEST_F(DataRoot, MigratesWhereTheNoReplaceRenameIsRefused) {
  // The counts exist only when the process runs under the refusing library. A normal run gets none
  // and skips the test, as it would not reach the fallback.
  const auto before = testing_support::rename_refusal_counts();
  if (!before) GTEST_SKIP() << "runs in a child on a file system that refuses the no-replace rename";
  write_text(old_folder / "history.db", "old library");
  write_text(old_folder / "models" / "ggml-tiny.bin", "weights");
  write_text(old_folder / "recordings" / "voice-note-1.webm", "old note");
  // The same recording exists on both sides. The fallback has to keep the newer one without help
  // from a rename that refuses to replace.
  write_text(root / "recordings" / "voice-note-1.webm", "newer note");
  // The aside name is taken too, so the fallback for folders must notice that and move on to the
  // "-1" name.
  write_text(aside / "earlier.txt", "an earlier aside folder");

  const auto dir = lib::app_data_dir();
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(read_text(root / "history.db"), "old library");
  EXPECT_EQ(read_text(root / "models" / "ggml-tiny.bin"), "weights");
  EXPECT_EQ(read_text(root / "recordings" / "voice-note-1.webm"), "newer note") << "never overwritten";
  EXPECT_FALSE(fs::exists(old_folder));
  EXPECT_EQ(read_text(aside / "earlier.txt"), "an earlier aside folder");
  EXPECT_FALSE(fs::exists(aside / "history.db")) << "the taken aside name was not replaced or filled";
  EXPECT_EQ(read_text(home / "com.murmelo.legacy-data-1" / "history.db"), "old library");
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
  }

  // Compares with the counts taken at the start, so the test cannot pass by way of the ordinary
  // rename.
  testing_support::expect_the_fallback_was_taken(*before);
}

TEST(DataRootMigration, WorksOnFileSystemsThatRefuseTheNoReplaceRename) {
  // Runs the test above twice in a child process, first with hard links available and then with
  // them refused, so both ways of placing a file without overwriting are covered. The test is
  // selected by its name as a string, which must be changed along with the test.
  for (const bool refuse_links : {false, true}) {
    SCOPED_TRACE(refuse_links ? "hard links refused too: files are copied" : "files are linked");
    EXPECT_TRUE(
        testing_support::pass_under_rename_refusal("DataRoot.MigratesWhereTheNoReplaceRenameIsRefused", refuse_links));
  }
}

}  // namespace
