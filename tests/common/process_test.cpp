/*
 * Runs real programs, mostly small shell scripts, through `common::run_process` and checks what
 * comes back: both output streams, the exit code or signal, and the errors for a failed start, a
 * failed wait and a cancelled run. Where the fate of the process matters, the script writes its id
 * to the file named by its first argument, and the test reads it to see whether the process is
 * gone and reaped. Two tests change state of the whole process, the SIGCHLD action and the program
 * directory override, and restore it before they end. Process states and open descriptors are read
 * from `/proc`, so the tests need Linux.
 */
#include "common/process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "common/files.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace {

using testing_support::TempDir;

// Writes `body` as an executable `/bin/sh` script and returns its path. The run's arguments reach
// the body as `$1`, `$2` and so on. The script goes away with `dir`, so `dir` must outlive the
// run.
std::filesystem::path make_script(const TempDir& dir, const std::string& name, const std::string& body) {
  const auto path = dir / name;
  testing_support::write_text(path, "#!/bin/sh\n" + body + "\n");
  ::chmod(path.c_str(), 0755);
  return path;
}

TEST(RunProcess, CollectsBothStreamsAndTheExitCode) {
  TempDir dir;
  const auto script = make_script(dir, "talk", "printf 'out %s' \"$1\"; printf 'err %s' \"$2\" >&2; exit 3");
  // The arguments hold a space, a `$` and a `;`. They must arrive unsplit and unexpanded, which
  // shows that no shell interprets them on the way to the script.
  const auto run = common::run_process(script, {"a b", "$HOME;x"});
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->standard_output, "out a b");
  EXPECT_EQ(run->standard_error, "err $HOME;x");
  EXPECT_EQ(run->exit_code, 3);
  EXPECT_FALSE(run->succeeded());
  EXPECT_EQ(common::exit_status_text(*run), "status 3");
}

TEST(RunProcess, LargeOutputOnBothStreamsDoesNotDeadlock) {
  TempDir dir;
  // 4 MiB on each stream, written alternately: a runner that reads one pipe at a time would stall.
  const auto script = make_script(dir, "chatty",
                                  "i=0; while [ $i -lt 64 ]; do head -c 65536 /dev/zero; head -c 65536 /dev/zero >&2; "
                                  "i=$((i+1)); done");
  const auto run = common::run_process(script, {});
  ASSERT_TRUE(run) << run.error();
  // 64 rounds of 65536 bytes make 4,194,304 bytes per stream, and a lost or cut chunk on either
  // one changes the size.
  EXPECT_EQ(run->standard_output.size(), 64u * 65536u);
  EXPECT_EQ(run->standard_error.size(), 64u * 65536u);
  EXPECT_TRUE(run->succeeded());
}

TEST(RunProcess, ASignalLeavesNoExitCode) {
  TempDir dir;
  // `$$` is the id of the shell running the script, so the script kills itself and never reaches
  // an exit status.
  const auto script = make_script(dir, "killed", "kill -9 $$");
  const auto run = common::run_process(script, {});
  ASSERT_TRUE(run) << run.error();
  EXPECT_FALSE(run->exit_code.has_value());
  EXPECT_EQ(run->signal, 9);
  EXPECT_EQ(common::exit_status_text(*run), "signal 9");
  EXPECT_EQ(common::failure_detail(*run), "exited with signal 9");
}

TEST(RunProcess, AMissingProgramIsAStartErrorNotAnExitStatus) {
  TempDir dir;
  const auto run = common::run_process(dir / "absent", {});
  ASSERT_FALSE(run);
  // Error 2 is ENOENT. It has to come back as the error of the result, not as a finished run with
  // some exit code.
  EXPECT_EQ(run.error(), "No such file or directory (os error 2)");
}

// The count includes the descriptor the iterator itself holds on the directory. That is harmless
// as long as two counts from this function are compared with each other.
std::size_t open_fd_count() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// True while the process exists, a zombie included.
bool process_exists(pid_t pid) { return ::kill(pid, 0) == 0; }

// The state letter of /proc/<pid>/stat ('Z' for a zombie no one has reaped yet), or '?'.
char process_state(pid_t pid) {
  const std::string stat = testing_support::read_text("/proc/" + std::to_string(pid) + "/stat");
  // The program name stands in parentheses and may itself contain spaces or `)`, so the last `)`
  // is the one that ends it. In `7 (a) b) Z 1` the state is two characters after that, `Z`.
  const std::size_t end_of_name = stat.rfind(')');
  return end_of_name == std::string::npos || end_of_name + 2 >= stat.size() ? '?' : stat[end_of_name + 2];
}

// A type of its own, so that `EXPECT_THROW` passes only when the sink's own exception comes out of
// `run_process`, not some other runtime error.
struct SinkFull : std::runtime_error {
  SinkFull() : std::runtime_error("sink full") {}
};

TEST(RunProcess, AThrowingSinkEndsAndReapsTheChildAndClosesEveryPipe) {
  struct Case {
    const char* name;
    const char* body;  // $1: where the child writes its process id, before any output
  };
  // `exec` keeps the process id, so the id written by the shell is also that of `yes` or `sleep`.
  const Case cases[] = {
      {"a child that writes on (it would block on the full pipe for ever)", "echo $$ > \"$1\"; exec yes"},
      {"a child that goes quiet after one line (only a kill ends it)", "echo $$ > \"$1\"; echo one; exec sleep 600"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto script = make_script(dir, "child", c.body);
    const std::size_t fds_before = open_fd_count();
    // The id is written before the first output, so by the time the sink is called and throws, the
    // file can be read.
    EXPECT_THROW(common::run_process(script, {(dir / "pid").string()}, [](std::string_view) { throw SinkFull(); }),
                 SinkFull);
    EXPECT_EQ(open_fd_count(), fds_before) << "pipes left open";
    const pid_t pid = std::stoi(testing_support::read_text(dir / "pid"));
    // A zombie still answers signal 0, so a false here means the child has both ended and been
    // reaped.
    const bool running = process_exists(pid);
    EXPECT_FALSE(running) << "the child still runs, or was never reaped";
    // Cleans up after a failed check, so that a `yes` or a ten-minute `sleep` does not outlive the
    // test.
    if (running) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
}

// SIGCHLD ignored: the kernel reaps every child itself, and waitpid can only answer ECHILD.
class IgnoredChildSignal {
 public:
  // Saves the former action in `previous_` for the destructor to restore. The action belongs to
  // the whole process, so without the restore later tests could not learn an exit status either.
  IgnoredChildSignal() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGCHLD, &ignore, &previous_);
  }
  ~IgnoredChildSignal() { ::sigaction(SIGCHLD, &previous_, nullptr); }
  // A copy would restore the old action a second time, possibly while the original still needs
  // SIGCHLD ignored.
  IgnoredChildSignal(const IgnoredChildSignal&) = delete;
  IgnoredChildSignal& operator=(const IgnoredChildSignal&) = delete;

 private:
  struct sigaction previous_ {};
};

TEST(RunProcess, AnExitStatusThatCannotBeLearntIsAnErrorNeverASuccess) {
  TempDir dir;
  const auto script = make_script(dir, "fails", "echo some output; exit 3");
  // Lives until the end of the test, so the signal is ignored for the whole run.
  IgnoredChildSignal ignored;
  const auto run = common::run_process(script, {});
  ASSERT_FALSE(run) << "reported as a finished run with exit status " << common::exit_status_text(*run);
  // Error 10 is ECHILD. The script did print and exit with 3, but since that status is lost, the
  // run must not pass for a finished one.
  EXPECT_EQ(run.error(), "wait for the program: No child processes (os error 10)");
}

// The detail is the trimmed error stream, or the trimmed output if that is blank, or else the exit
// status. In the second case `"  \n"` trims to nothing, so `"\tonly out\n"` supplies `only out`.
// Invalid bytes are replaced as well.
TEST(RunProcess, FailureDetailPrefersTrimmedErrorThenOutput) {
  struct Case {
    std::string out, err;
    std::optional<int> code;
    std::string detail;
  };
  const Case cases[] = {
      {" out ", "\n err line \n", 1, "err line"},
      {"\tonly out\n", "  \n", 2, "only out"},
      {"", "", 7, "exited with status 7"},
      {"", "bad \xff byte", 1, "bad \xEF\xBF\xBD byte"},
  };
  for (const auto& c : cases) {
    common::ProcessOutput output;
    output.standard_output = c.out;
    output.standard_error = c.err;
    output.exit_code = c.code;
    EXPECT_EQ(common::failure_detail(output), c.detail);
  }
}

TEST(ShippedProgram, IsLookedUpBesideTheExecutableOrTheOverride) {
  const auto beside = common::shipped_program("ffmpeg");
  ASSERT_TRUE(beside);
  EXPECT_EQ(beside->filename(), "ffmpeg");
  TempDir dir;
  common::set_program_dir_override(dir.path());
  EXPECT_EQ(*common::shipped_program("murmelo-decode-helper"), dir / "murmelo-decode-helper");
  // The override holds for the whole process; left in place, it would point later lookups at a
  // directory that is deleted with `dir`.
  common::set_program_dir_override(std::nullopt);
}

}  // namespace

namespace {

// Waits until `path` holds a whole line; false after 10 s. The shell makes the file before it
// writes the line, so a file that exists may still be empty.
bool appears(const std::filesystem::path& path) {
  // The final newline proves that the id was written whole, so a caller never parses half a
  // number.
  return testing_support::eventually([&] { return testing_support::read_text(path).ends_with('\n'); },
                                     std::chrono::seconds(10));
}

TEST(RunProcess, CancelEndsAHungProgramWithinTheGraceAndReapsIt) {
  using namespace std::chrono_literals;
  // An ignored signal stays ignored across `exec`, so the second `sleep` does not react to SIGTERM
  // and the run must last the full grace. The third program gives up both pipes while still
  // running, so the end of its output must not be taken for its own end.
  const struct {
    const char* name;
    std::string body;  // writes its process id to $1 once it has started
    std::chrono::milliseconds at_least;
  } cases[] = {
      {"asleep", "echo $$ > \"$1\"; exec sleep 30", 0ms},
      {"deaf to SIGTERM", "trap '' TERM; echo $$ > \"$1\"; exec sleep 30", common::kCancelGrace},
      {"its outputs closed", "exec >/dev/null 2>&1; echo $$ > \"$1\"; exec sleep 30", 0ms},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto script = make_script(dir, "hang", c.body);
    const auto pid_file = dir / "pid";
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    // Only a placeholder: the thread assigns the real result, and it is read after `join`, so it
    // needs no lock.
    common::Result<common::ProcessOutput> run = common::fail("not run");
    std::thread runner([&] { run = common::run_process(script, {pid_file.string()}, cancel); });
    if (!appears(pid_file)) {
      // The thread must be joined before `FAIL` returns, because destroying a joinable
      // `std::thread` terminates the process. Setting the flag first lets the run end.
      cancel->store(true);
      runner.join();
      FAIL() << c.name << " never started";
    }
    const pid_t pid = std::stoi(testing_support::read_text(pid_file));
    // Taken before the flag is set, so the measured time cannot come out shorter than the wait it
    // has to prove.
    const auto cancelled_at = std::chrono::steady_clock::now();
    cancel->store(true);
    runner.join();
    const auto took = std::chrono::steady_clock::now() - cancelled_at;
    ASSERT_FALSE(run) << c.name;
    EXPECT_EQ(run.error(), "cancelled") << c.name;
    EXPECT_GE(took, c.at_least) << c.name;
    EXPECT_LT(took, 3s) << c.name;
    EXPECT_EQ(::kill(pid, 0), -1) << c.name << ": the program is gone, and reaped";
  }
}

TEST(RunProcess, AFlagThatIsNeverSetChangesNothing) {
  TempDir dir;
  // The short sleep keeps the run waiting for a while with the flag present but false.
  const auto script = make_script(dir, "talk", "sleep 0.2; printf done; exit 4");
  const auto run = common::run_process(script, {}, std::make_shared<std::atomic<bool>>(false));
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->standard_output, "done");
  EXPECT_EQ(run->exit_code, 4);
}

// A program of ours killed while it waits on a child: by SIGTERM (no handler, so the default end)
// and by SIGKILL, which runs no code of ours at all. The child ignores SIGTERM, so only the
// kernel's parent-death signal can end it.
TEST(RunProcess, AChildDiesWithTheProgramThatStartedIt) {
  for (const int signal : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(strsignal(signal));
    TempDir dir;
    const auto script = make_script(dir, "deaf", "trap '' TERM; echo $$ > \"$1\"; exec sleep 600");
    const auto pid_file = dir / "pid";
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    // The forked copy plays the program that gets killed. `_exit` skips destructors and exit
    // handlers, so the copy neither deletes the shared `TempDir` nor goes on with the tests.
    if (program == 0) {
      (void)common::run_process(script, {pid_file.string()});
      ::_exit(0);
    }
    ASSERT_TRUE(appears(pid_file));
    const pid_t child = std::stoi(testing_support::read_text(pid_file));
    ::kill(program, signal);
    ::waitpid(program, nullptr, 0);
    bool gone = false;
    for (int i = 0; i < 1000 && !gone; ++i) {
      // The orphan belongs to another parent now, which may reap it late or not at all, so a
      // zombie counts as gone. The loop allows 1000 waits of 10 ms, about 10 s.
      gone = !process_exists(child) || process_state(child) == 'Z';
      if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone) << "the child outlived the program";
    if (!gone) ::kill(child, SIGKILL);
  }
}

// The program reads the file it was handed, even when the path names another one by then.
TEST(RunProcess, AHandedFileIsTheOneTheProgramReads) {
  TempDir dir;
  testing_support::write_text(dir / "checked", "the checked file");
  // An open descriptor stays with its file, whatever later happens to the name. With O_CLOEXEC it
  // would close on `exec`, so `cat` can read it only because `inherited_file` passes it on.
  const common::Fd checked(::open((dir / "checked").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_GE(checked.fd, 0);
  testing_support::write_text(dir / "other", "another file");
  // The rename puts the other file under the checked name; a program that opened this path now
  // would print `another file`.
  std::filesystem::rename(dir / "other", dir / "checked");
  common::RunOptions options;
  options.inherited_file = checked.fd;
  const auto run = common::run_process("/bin/cat", {common::inherited_file_path()}, options);
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->standard_output, "the checked file");
  EXPECT_TRUE(run->succeeded());
}

}  // namespace
