/*
 * Checks how files are written through a temporary sibling that is moved into place, and the
 * functions around that: finding free names, moving without replacing, opening a user's file, the
 * clock and the system's error texts. The tests work in folders of their own and often count the
 * entries afterwards, so a forgotten temporary file shows up. Work that depends on permission bits
 * runs in a child process without root's rights and reports back through a pipe. The umask and the
 * pinned clock belong to the whole process, so the tests that change them set them back.
 */
#include "common/files.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <functional>

#include "common/clock.h"
#include "common/os_error.h"
#include "common/scoped_temp_file.h"
#include "support/fifo.h"
#include "support/path_flipper.h"
#include "support/rename_refusal.h"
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
  // One entry after two writes: the second replaced the first, and neither left its temporary
  // file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// The missing parent folder is reported and not created.
TEST(Files, AtomicWriteIntoAMissingFolderFailsWithTheSystemText) {
  TempDir dir;
  const auto written = common::write_file_atomic(dir / "absent" / "x.txt", "x");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "No such file or directory (os error 2)");
}

// Counts what lies directly in the folder, whether files, folders or links. Names that start with
// a dot count too, which matters because temporary names do.
std::size_t entries(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(ScopedTempFile, NameSitsBesideTheFinalOneWithItsExtensionLast) {
  // Only the names are looked at, and nothing is written under this path.
  const auto temp = common::ScopedTempFile::beside("/data/abc.preview.wav");
  EXPECT_EQ(temp.path().parent_path(), "/data");
  EXPECT_EQ(temp.path().extension(), ".wav");
  EXPECT_TRUE(common::is_temp_sibling_name(temp.path().filename().string()));
  // Two requests for the same final file get different temporary names, so two writers do not
  // write into each other's file.
  EXPECT_NE(temp.path(), common::ScopedTempFile::beside("/data/abc.preview.wav").path());
}

TEST(ScopedTempFile, IsRemovedUnlessCommittedOrKept) {
  TempDir dir;
  {
    // Neither committed nor kept, so the half-written file goes when the scope ends and "a.wav"
    // never appears.
    auto dropped = common::ScopedTempFile::beside(dir / "a.wav");
    testing_support::write_text(dropped.path(), "half");
  }
  EXPECT_EQ(entries(dir.path()), 0u);
  {
    auto committed = common::ScopedTempFile::beside(dir / "a.wav");
    testing_support::write_text(committed.path(), "whole");
    ASSERT_TRUE(committed.commit());
  }
  EXPECT_EQ(testing_support::read_text(dir / "a.wav"), "whole");
  EXPECT_EQ(entries(dir.path()), 1u);
  {
    // Here the temporary name is chosen by the caller. keep() leaves the file under that name, so
    // that a later run can find it.
    common::ScopedTempFile kept(dir / "b.partial", dir / "b.bin");
    testing_support::write_text(kept.path(), "resumable");
    kept.keep();
  }
  EXPECT_EQ(testing_support::read_text(dir / "b.partial"), "resumable");
}

TEST(ScopedTempFile, CommitWithoutReplacingLeavesAnExistingFileAlone) {
  TempDir dir;
  testing_support::write_text(dir / "history.db", "the user's library");
  {
    auto temp = common::ScopedTempFile::beside(dir / "history.db");
    testing_support::write_text(temp.path(), "a copy");
    // The answer has two layers: an error if the move failed, otherwise whether the file was
    // placed. A name already taken is a plain false and not an error.
    const auto placed = temp.commit_without_replacing();
    ASSERT_TRUE(placed);
    EXPECT_FALSE(*placed);
  }
  EXPECT_EQ(testing_support::read_text(dir / "history.db"), "the user's library");
  // The copy that was turned away is removed with its scope, so only the library is left.
  EXPECT_EQ(entries(dir.path()), 1u);
  {
    auto temp = common::ScopedTempFile::beside(dir / "new.db");
    testing_support::write_text(temp.path(), "fresh");
    EXPECT_EQ(temp.commit_without_replacing(), true);
  }
  EXPECT_EQ(testing_support::read_text(dir / "new.db"), "fresh");
  EXPECT_EQ(entries(dir.path()), 2u);
}

TEST(ScopedTempFile, SweepRemovesOnlyLeftoverTemporaryNames) {
  TempDir dir;
  // Today's names, and those of earlier versions ("<stem>.<pid>-<n>-<n>.tmp<ext>").
  const std::vector<std::string> leftovers{".mu-4194305-7-k3x9a2.tmp.wav", ".mu-4194305-0-000000.tmp",
                                           "0123456789abcdef.preview.4194305-7-123456.tmp.wav",
                                           "0123456789abcdef.4194305-0-9.tmp.mp4", "notes.4194305-2-3.tmp"};
  // Each name misses the pattern somewhere: no numbers, two numbers where three are needed,
  // something after the final extension, no leading dot, or capitals in the random part. Files
  // like these may belong to the user and must stay.
  const std::vector<std::string> kept{"0123456789abcdef.wav",
                                      "0123456789abcdef.preview.remux.mp4",
                                      "ggml-tiny.partial",
                                      "a.tmp.wav",
                                      "x.1-2.tmp.wav",
                                      "y.1-2-3.tmp.wav.bak",
                                      ".mu-4194305-7-k3x9a2.tmp.wav.bak",
                                      ".mu-k3x9a2.tmp",
                                      "mu-4194305-7-k3x9a2.tmp",
                                      ".mu-4194305-7-K3X9A2.tmp"};
  for (const auto& name : leftovers) testing_support::write_text(dir / name, "x");
  for (const auto& name : kept) testing_support::write_text(dir / name, "x");
  // A folder stays even when its name fits the pattern.
  fs::create_directory(dir / "sub.4194305-2-3.tmp");
  // A live writer's file stays: this process's own.
  auto live = common::ScopedTempFile::beside(dir / "0123456789abcdef.preview.wav");
  testing_support::write_text(live.path(), "being written");
  // The sweep has to tell leftovers from files still being written, here by whether the process in
  // the name is alive.
  common::sweep_temp_siblings(dir.path());
  for (const auto& name : leftovers) EXPECT_FALSE(fs::exists(dir / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(dir / name)) << name;
  EXPECT_TRUE(fs::is_directory(dir / "sub.4194305-2-3.tmp"));
  EXPECT_TRUE(fs::exists(live.path()));
}

TEST(ScopedTempFile, ReplacingAFileKeepsItsPermissionBits) {
  TempDir dir;
  // The umask is fixed so that the last check does not depend on the shell that started the test.
  const mode_t saved_mask = ::umask(022);
  // 0664 is the telling case: created under umask 022 it would lose the group's write bit and
  // become 0644, so the old file's bits must be set explicitly.
  for (const unsigned perms : {0600u, 0664u, 0755u}) {
    SCOPED_TRACE(perms);
    const auto target = dir / "kept-mode.txt";
    testing_support::write_text(target, "old");
    fs::permissions(target, fs::perms(perms));
    ASSERT_TRUE(common::write_file_atomic(target, "new"));
    EXPECT_EQ(testing_support::read_text(target), "new");
    EXPECT_EQ(testing_support::permission_bits(target), perms);
  }
  ASSERT_TRUE(common::write_file_atomic(dir / "fresh.txt", "new"));
  // There is no old file to take bits from, so the usual 0666 loses the umask's 022 and gives
  // 0644.
  EXPECT_EQ(testing_support::permission_bits(dir / "fresh.txt"), 0644u) << "a new file follows the umask";
  ::umask(saved_mask);
}

// Runs `work` in a child process that has given up root for the user "nobody": root's file
// capabilities would let every write pass whatever the permission bits say. Answers the child's
// error text, "" when it succeeded.
std::string as_unprivileged_user(const std::function<common::Status()>& work) {
  // The child has its own copy of the memory, so its error text can reach the parent only through
  // the pipe.
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    std::string error;
    // Only root has rights to give up; any other user runs the work as itself.
    if (::geteuid() == 0) {
      const passwd* nobody = ::getpwnam("nobody");
      // The order matters: groups first, then the group, the user last. Once the user has changed,
      // the process may no longer change its groups.
      if (nobody == nullptr || ::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 ||
          ::setuid(nobody->pw_uid) != 0) {
        error = "could not become nobody";
      }
    }
    // The child leaves through _exit, which runs no destructors, so its copy of the test's TempDir
    // does not delete the folder the parent still needs.
    if (error.empty()) {
      const common::Status done = work();
      if (!done) error = done.error();
    }
    (void)!::write(pipe_ends[1], error.data(), error.size());
    ::_exit(0);
  }
  ::close(pipe_ends[1]);
  std::string error;
  char buffer[512];
  // The read ends with 0 once every writing end is closed. That is why the parent closes its own
  // copy before this loop; otherwise it would wait for ever.
  for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) error.append(buffer, got);
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return error;
}

// A folder and a file owned by "nobody" (when this test runs as root), the file with `mode`.
fs::path file_of_nobody(const TempDir& dir, const std::string& name, unsigned mode) {
  // Another user must be able to pass through this folder to reach the one inside.
  fs::permissions(dir.path(), fs::perms(0755));
  const passwd* nobody = ::getpwnam("nobody");
  // Replacing a file takes write permission on its folder, so "nobody" gets a folder of its own
  // and not just the file.
  const fs::path folder = dir / "nobody";
  fs::create_directories(folder);
  const fs::path file = folder / name;
  testing_support::write_text(file, "old");
  if (::geteuid() == 0 && nobody != nullptr) {
    EXPECT_EQ(::chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    EXPECT_EQ(::chown(file.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  }
  // The mode is set last, because with 0400 or 0000 the text could not be written by an ordinary
  // user.
  fs::permissions(file, fs::perms(mode));
  return file;
}

// Writes the way the bundle export does: the temporary file is closed and opened again by name.
common::Status write_reopening_by_name(const fs::path& path, std::string_view text) {
  // The braces around create() close the first descriptor at once, so that the file is opened a
  // second time by its name alone.
  auto temp = common::ScopedTempFile::beside(path);
  { MU_TRY(const common::Fd created, temp.create()); }
  // This open succeeds only while the temporary file is still writable by its owner. If it already
  // carried a target's mode of 0400 or 0000, an ordinary user would be refused here, so those bits
  // may be set only at the commit.
  const common::Fd reopened(::open(temp.path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
  if (reopened.fd < 0) return common::fail(common::os_error_text(errno));
  MU_CHECK(common::write_all(reopened.fd, text));
  return temp.commit();
}

// Writing a replacement does not need the old file to be readable or writable, only its folder.
// Both ways of writing are tried over modes that lack the read bit, the write bit or both, with
// 0600 as the ordinary case.
TEST(ScopedTempFile, AFileItsOwnerMayNotReadIsReplacedAndKeepsItsBits) {
  const struct {
    const char* name;
    std::function<common::Status(const fs::path&, std::string_view)> write;
  } writers[] = {
      {"atomic write",
       [](const fs::path& path, std::string_view text) { return common::write_file_atomic(path, text); }},
      {"reopened by name", write_reopening_by_name},
  };
  for (const auto& writer : writers) {
    for (const unsigned mode : {0200u, 0000u, 0400u, 0600u}) {
      SCOPED_TRACE(std::string(writer.name) + " over mode " + std::to_string(mode));
      TempDir dir;
      const fs::path target = file_of_nobody(dir, "locked.txt", mode);
      // The empty text means that the child succeeded. Its own failures, such as not becoming
      // "nobody", would show up here as text too.
      EXPECT_EQ(as_unprivileged_user([&] { return writer.write(target, "new"); }), "");
      EXPECT_EQ(testing_support::read_text(target), "new");
      // The target keeps even a mode that shuts out its owner.
      EXPECT_EQ(testing_support::permission_bits(target), mode);
      EXPECT_EQ(entries(target.parent_path()), 1u) << "no temporary file is left";
    }
  }
}

// Writes a file the way an export does: through the links under its name.
common::Status write_through_links(const fs::path& path, std::string_view text) {
  auto temp = common::ScopedTempFile::through_links(path);
  // The descriptor stays open until the function returns, so the commit happens while the file is
  // still open.
  MU_TRY(const common::Fd file, temp.create());
  MU_CHECK(common::write_all(file.fd, text));
  return temp.commit();
}

TEST(ScopedTempFile, ReplacingThroughSymbolicLinksWritesTheFileTheyName) {
  TempDir dir;
  fs::create_directories(dir / "docs");
  fs::create_directories(dir / "real");
  testing_support::write_text(dir / "real" / "notes.txt", "old");
  fs::permissions(dir / "real" / "notes.txt", fs::perms(0600));
  // A relative link to a second link, which names the file.
  fs::create_symlink("real/notes.txt", dir / "real-link.txt");
  // A relative link is resolved from the folder it lies in: from docs, "../real-link.txt" leads to
  // the second link, which names real/notes.txt.
  fs::create_symlink("../real-link.txt", dir / "docs" / "notes.txt");

  ASSERT_TRUE(write_through_links(dir / "docs" / "notes.txt", "new"));
  EXPECT_TRUE(fs::is_symlink(dir / "docs" / "notes.txt"));
  EXPECT_EQ(fs::read_symlink(dir / "docs" / "notes.txt"), "../real-link.txt");
  EXPECT_TRUE(fs::is_symlink(dir / "real-link.txt"));
  EXPECT_EQ(testing_support::read_text(dir / "real" / "notes.txt"), "new");
  EXPECT_EQ(testing_support::permission_bits(dir / "real" / "notes.txt"), 0600u);
  // Neither the folder of the link nor the folder of the real file has a temporary file left in
  // it.
  EXPECT_EQ(entries(dir / "docs"), 1u);
  EXPECT_EQ(entries(dir / "real"), 1u);

  // A link to nothing yet: the file it names is made.
  fs::create_symlink("real/later.txt", dir / "later.txt");
  ASSERT_TRUE(write_through_links(dir / "later.txt", "made"));
  EXPECT_TRUE(fs::is_symlink(dir / "later.txt"));
  EXPECT_EQ(testing_support::read_text(dir / "real" / "later.txt"), "made");

  // Links that go round in a circle name no file: nothing is written and the links stay.
  fs::create_symlink("loop-b", dir / "loop-a");
  fs::create_symlink("loop-a", dir / "loop-b");
  const auto looped = write_through_links(dir / "loop-a", "lost");
  ASSERT_FALSE(looped);
  EXPECT_EQ(looped.error(), "Too many levels of symbolic links (os error 40)");
  EXPECT_TRUE(fs::is_symlink(dir / "loop-a"));
  // The six are docs, real, real-link.txt, later.txt and the two looped links, so the failed write
  // added nothing.
  EXPECT_EQ(entries(dir.path()), 6u);

  // The program's own files never follow a link: one planted under the name is replaced.
  ASSERT_TRUE(common::write_file_atomic(dir / "real-link.txt", "own"));
  EXPECT_FALSE(fs::is_symlink(dir / "real-link.txt"));
  EXPECT_EQ(testing_support::read_text(dir / "real-link.txt"), "own");
  // The file the link used to name still has its earlier text, so the write replaced the link
  // itself.
  EXPECT_EQ(testing_support::read_text(dir / "real" / "notes.txt"), "new");
}

TEST(ScopedTempFile, AnyNameThatFitsCanBeWritten) {
  TempDir dir;
  std::string accented;
  // Each accented letter takes two bytes, so the first name has 120 * 2 + 4 = 244 bytes. The other
  // two have 255, the usual limit for one name on Linux, which leaves no room to add anything.
  for (int i = 0; i < 120; ++i) accented += "\xc3\xa9";
  const std::string longest_extension = "a." + std::string(253, 'x');
  for (const std::string& name : {accented + ".txt", std::string(251, 'n') + ".txt", longest_extension}) {
    SCOPED_TRACE(name.size());
    ASSERT_TRUE(common::write_file_atomic(dir / name, "whole")) << "a name of " << name.size() << " bytes";
    EXPECT_EQ(testing_support::read_text(dir / name), "whole");
    const auto temp = common::ScopedTempFile::beside(dir / name);
    // A temporary name built by adding to the final one would be too long, so its length must not
    // grow with the name. That holds for an extension of 253 letters as well.
    EXPECT_LE(temp.path().filename().string().size(), 80u);
    EXPECT_TRUE(common::is_temp_sibling_name(temp.path().filename().string()));
  }
  // Three names written, three files: none of the writes left a temporary file.
  EXPECT_EQ(entries(dir.path()), 3u);
}

TEST(Files, RenameWithoutReplacingMovesFilesAndFoldersOnlyToFreeNames) {
  TempDir dir;
  testing_support::write_text(dir / "from.db", "damaged");
  testing_support::write_text(dir / "taken.db", "kept");
  // The refused move leaves both files in place, and "from.db" is moved for real two lines further
  // down.
  EXPECT_EQ(common::rename_without_replacing(dir / "from.db", dir / "taken.db"), false);
  EXPECT_EQ(testing_support::read_text(dir / "taken.db"), "kept");
  EXPECT_EQ(common::rename_without_replacing(dir / "from.db", dir / "aside.db"), true);
  EXPECT_EQ(testing_support::read_text(dir / "aside.db"), "damaged");
  EXPECT_FALSE(fs::exists(dir / "from.db"));

  fs::create_directories(dir / "old" / "inner");
  fs::create_directory(dir / "empty-but-taken");
  // An ordinary rename may put a folder in the place of an empty one, so this case shows that even
  // an empty folder counts as taken.
  EXPECT_EQ(common::rename_without_replacing(dir / "old", dir / "empty-but-taken"), false);
  EXPECT_EQ(common::rename_without_replacing(dir / "old", dir / "moved"), true);
  EXPECT_TRUE(fs::is_directory(dir / "moved" / "inner"));
}

TEST(Files, NoReplaceMovesHoldWhereTheFileSystemRefusesTheRenameFlag) {
  for (const bool refuse_links : {false, true}) {
    SCOPED_TRACE(refuse_links ? "hard links refused too: files are copied" : "files are linked");
    // The tests to run again are named in gtest's filter form, joined by a colon, so a test that
    // is renamed must be renamed here too. They must hold both when hard links can step in for the
    // refused flag and when files have to be copied.
    EXPECT_TRUE(
        testing_support::pass_under_rename_refusal("Files.RenameWithoutReplacingMovesFilesAndFoldersOnlyToFreeNames:"
                                                   "ScopedTempFile.CommitWithoutReplacingLeavesAnExistingFileAlone",
                                                   refuse_links));
  }
}

TEST(Files, FirstFreeNameTriesThirtyTwoNames) {
  TempDir dir;
  // Tells first_free_name whether the name was won: true when the file was created, false when it
  // already existed and the next name should be tried. Any other failure is passed on as an error.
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
  // Thirty more calls take "-2" to "-31". With the plain name and "-1" that makes 32, so the next
  // call finds nothing free.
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
  // A folder may report a size above zero, so the size alone would not be enough.
  EXPECT_FALSE(common::has_nonempty_file(dir.path()));
  EXPECT_FALSE(common::has_nonempty_file(dir / "absent"));
}

TEST(Clock, CanBePinnedForNamesMadeFromTheTime) {
  common::set_fake_clock(1712345678901);
  EXPECT_EQ(common::now_unix_ms(), 1712345678901u);
  // 1712345678901 milliseconds are cut to whole seconds and not rounded to 1712345679.
  EXPECT_EQ(common::now_unix_secs(), 1712345678u);
  common::set_fake_clock(std::nullopt);
  // The real time is later than the pinned one, so a larger value shows that the pin is gone.
  EXPECT_GT(common::now_unix_ms(), 1712345678901u);
}

TEST(OsError, ReadsLikeTheSystemText) {
  // The text can be asked for by plain error number or by std::error_code, and both give the same
  // form.
  EXPECT_EQ(common::os_error_text(2), "No such file or directory (os error 2)");
  EXPECT_EQ(common::os_error_text(std::make_error_code(std::errc::permission_denied)),
            "Permission denied (os error 13)");
}

TEST(Files, OnlyPlainDataFilesAreSafeToOpen) {
  TempDir dir;
  // The permissions are set after the write, so each case has exactly the bits it lists.
  const auto write = [&](const std::string& name, const std::string& text, fs::perms perms) {
    const auto path = dir / name;
    EXPECT_TRUE(common::write_file_atomic(path, text));
    fs::permissions(path, perms);
    return path;
  };
  const auto data = fs::perms::owner_read | fs::perms::owner_write;
  struct Case {
    fs::path path;
    // Empty when the file may be opened, otherwise the exact refusal.
    std::string error;
  };
  // An execute bit for anyone is enough to refuse, even if only others have it. A desktop entry is
  // recognised by its ending in any case, and by its first line under a harmless ending such as
  // .mp3. Folders and devices are refused as not being files.
  const Case cases[] = {
      {write("talk.mp3", "ID3", data), ""},
      {write("run.mp3", "#!/bin/sh", data | fs::perms::owner_exec), "refusing to open an executable file"},
      {write("other.MP4", "x", data | fs::perms::others_exec), "refusing to open an executable file"},
      {write("app.Desktop", "x", data), "refusing to open a desktop entry"},
      {write("song.mp3", "[Desktop Entry]\nExec=sh", data), "refusing to open a desktop entry"},
      {dir.path(), "Not a file"},
      {"/dev/zero", "Not a file"},
      {dir / "absent.mp3", "No such file or directory (os error 2)"},
      {"talk.mp3", "path must be an absolute path"},
  };
  for (const auto& [path, error] : cases) {
    const auto checked = common::check_safe_to_open(path);
    EXPECT_EQ(checked ? "" : checked.error(), error) << path;
  }
}

TEST(Files, AUserFileIsOpenedOnceWithTheFactsOfWhatWasOpened) {
  TempDir dir;
  testing_support::write_text(dir / "talk.wav", "RIFF....");
  fs::create_symlink(dir / "talk.wav", dir / "link.wav");
  // Opening a FIFO to read normally waits until someone writes, so an open without care would hang
  // on this path.
  const testing_support::Fifo fifo(dir / "pipe.wav");
  fs::create_directories(dir / "folder.wav");
  struct Case {
    fs::path path;
    std::string outcome;  // the size read, or the error
  };
  // "RIFF...." is eight bytes, and the link gives the same eight because the facts are those of
  // the file behind it. The last case would name a real file if it were cut at the NUL.
  const Case cases[] = {
      {dir / "talk.wav", "8"},
      {dir / "link.wav", "8"},
      {fifo.path(), "Not a file"},
      {dir / "folder.wav", "Not a file"},
      {"/dev/null", "Not a file"},
      {dir / "absent.wav", "No such file or directory (os error 2)"},
      {"talk.wav", "path must be an absolute path"},
      {"../talk.wav", "path must be an absolute path"},
      {"", "path must be an absolute path"},
      {(dir / "talk.wav").string() + std::string("\0.mp3", 5), "path contains a NUL byte"},
  };
  for (const auto& c : cases) {
    // Each case goes through the helper, so a call that waits on the FIFO becomes a failed check
    // and not a stuck test run.
    const std::string outcome = testing_support::answer_without_hanging<std::string>(fifo, [&] {
      const auto opened = common::open_user_file(c.path);
      // The size comes from the facts that were returned along with the opened file, not from a
      // second look at the path.
      return opened ? std::to_string(opened->facts.st_size) : opened.error();
    });
    EXPECT_EQ(outcome, c.outcome) << c.path;
  }
}

// Another program turns the path into a FIFO and back while it is checked and opened: every call
// answers at once, with the regular file or with a refusal, and what it answers is what it opened.
TEST(Files, APathThatTurnsIntoAFifoIsNeverWaitedOn) {
  TempDir dir;
  const testing_support::PathFlipper flipper(dir / "race.wav", "RIFF....");
  const auto check = [&]() -> std::string {
    const auto checked = common::check_safe_to_open(flipper.path());
    if (!checked) return checked.error();
    // This text is neither the success nor the permitted refusal, so an answer that describes
    // something other than a regular file stands out.
    return S_ISREG(checked->facts.st_mode) ? "file" : "not a file, yet answered";
  };
  // Over 2000 tries the only refusal allowed is "Not a file", and at least one try must meet the
  // regular file.
  EXPECT_GT(flipper.successes(2000, check, "file", {"Not a file"}), 0u);
  // Without a single flip the path never changed and the test would have shown nothing.
  EXPECT_GT(flipper.flips(), 0u);
}

}  // namespace
