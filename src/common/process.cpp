#include "common/process.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <sys/prctl.h>
#include <sys/wait.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <thread>

#include "common/files.h"
#include "common/json.h"
#include "common/os_error.h"
#include "common/unicode.h"

extern char** environ;

namespace common {

namespace {

std::mutex override_mutex;
std::optional<std::filesystem::path> program_dir_override;

// The two ends of a pipe, each closed when it goes; reset() closes one early.
struct Pipe {
  std::optional<Fd> read_end;
  std::optional<Fd> write_end;
};

Status open_pipe(Pipe& pipe) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return fail(os_error_text(errno));
  pipe.read_end.emplace(ends[0]);
  pipe.write_end.emplace(ends[1]);
  return {};
}

// How often a run that can be cancelled looks at its flag.
constexpr std::chrono::milliseconds kCancelPoll{50};

// A started child. Unless wait() has reaped it, it is killed and reaped when this goes, so an
// exception on the way out never leaves it running, blocked on a full pipe, or as a zombie.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  ~Child() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The raw wait status; an error when the system cannot tell how the child ended (it was reaped
  // elsewhere, for example because SIGCHLD is ignored). With a cancel flag the wait looks at it
  // now and then, and gives up with kCancelledText once it is set (the child is still ours then).
  Result<int> wait(const CancelFlag& cancel) {
    int status = 0;
    pid_t waited = 0;
    for (;;) {
      waited = ::waitpid(pid_, &status, cancel ? WNOHANG : 0);
      if (waited < 0 && errno == EINTR) continue;
      if (waited != 0) break;
      if (is_cancelled(cancel)) return fail(kCancelledText);
      std::this_thread::sleep_for(kCancelPoll);
    }
    const int error = errno;
    pid_ = -1;  // reaped, or no longer ours: its number may already belong to another process
    if (waited < 0) return fail("wait for the program: " + os_error_text(error));
    return status;
  }

  // Asks the child to end (SIGTERM); one still there after `grace` is killed when this goes.
  void terminate(std::chrono::milliseconds grace) {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (std::chrono::steady_clock::now() < deadline) {
      const pid_t waited = ::waitpid(pid_, nullptr, WNOHANG);
      if (waited == pid_ || (waited < 0 && errno != EINTR)) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

 private:
  pid_t pid_;
};

// The descriptor under which a child finds RunOptions::inherited_file.
constexpr int kInheritedFileNumber = 3;

// What the child does between fork and exec, prepared beforehand: the program has other threads,
// so the child may only make async-signal-safe calls (no allocation, no locks).
struct ChildSetup {
  const char* program;
  char* const* argv;
  std::array<int, 4> sources;  // what goes to descriptors 0 to 3; -1: leave that one closed
  pid_t parent;
  int report;  // where the child writes errno when it cannot exec
};

[[noreturn]] void report_and_exit(int report) {
  const int error = errno;
  [[maybe_unused]] const ssize_t ignored = ::write(report, &error, sizeof error);
  ::_exit(127);
}

[[noreturn]] void become_program(const ChildSetup& setup) {
  // Killed when the thread that started it ends, and so when the program ends in any way, SIGKILL
  // included: no child is left waiting on a FIFO or a pipe with nobody to cancel it.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) report_and_exit(setup.report);
  if (::getppid() != setup.parent) ::_exit(127);  // the program ended before the line above
  // Every source moves above the targets first, so placing one never overwrites another.
  std::array<int, 4> moved{-1, -1, -1, -1};
  for (std::size_t target = 0; target < setup.sources.size(); ++target) {
    if (setup.sources[target] < 0) continue;
    moved[target] = ::fcntl(setup.sources[target], F_DUPFD_CLOEXEC, 10);
    if (moved[target] < 0) report_and_exit(setup.report);
  }
  for (std::size_t target = 0; target < moved.size(); ++target) {
    // The placed copy is kept across exec; the moved one is closed by it.
    if (moved[target] >= 0 && ::dup2(moved[target], static_cast<int>(target)) < 0) report_and_exit(setup.report);
  }
  ::execve(setup.program, setup.argv, environ);
  report_and_exit(setup.report);
}

// Starts `program` with the three given ends as its standard streams and `inherited` (or nothing)
// as its descriptor 3.
Result<pid_t> spawn(const std::filesystem::path& program, const std::vector<std::string>& arguments, int input,
                    int output, int error, int inherited) {
  std::string program_text = program.string();
  std::vector<std::string> owned(arguments);
  std::vector<char*> argv;
  argv.push_back(program_text.data());
  for (auto& argument : owned) argv.push_back(argument.data());
  argv.push_back(nullptr);

  Pipe report;  // stays empty when the exec succeeds, which closes the child's end
  MU_CHECK(open_pipe(report));
  const ChildSetup setup{
      program_text.c_str(), argv.data(), {input, output, error, inherited}, ::getpid(), report.write_end->fd};
  const pid_t pid = ::fork();
  if (pid < 0) return fail(os_error_text(errno));
  if (pid == 0) become_program(setup);
  report.write_end.reset();
  int exec_error = 0;
  ssize_t got = 0;
  do {
    got = ::read(report.read_end->fd, &exec_error, sizeof exec_error);
  } while (got < 0 && errno == EINTR);
  if (got != static_cast<ssize_t>(sizeof exec_error)) return pid;
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  return fail(os_error_text(exec_error));
}

// Reads both pipes until each reaches its end, or until `cancel` is set (false then). An exception
// of `out` goes on to the caller.
bool collect(int out_fd, int err_fd, const OutputSink& out, std::string& err, const CancelFlag& cancel) {
  std::array<pollfd, 2> watched{{{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}}};
  int open_count = 2;
  char buffer[1 << 16];
  const int timeout_ms = cancel ? static_cast<int>(kCancelPoll.count()) : -1;
  while (open_count > 0) {
    if (is_cancelled(cancel)) return false;
    const int ready = ::poll(watched.data(), watched.size(), timeout_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (std::size_t i = 0; i < watched.size(); ++i) {
      if (watched[i].fd < 0 || watched[i].revents == 0) continue;
      const ssize_t got = ::read(watched[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        if (i == 0) {
          out(std::string_view(buffer, static_cast<std::size_t>(got)));
        } else {
          err.append(buffer, static_cast<std::size_t>(got));
        }
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        watched[i].fd = -1;  // end of stream; read errors are ignored
        --open_count;
      }
    }
  }
  return true;
}

}  // namespace

std::string descriptor_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

std::string inherited_file_path() { return descriptor_path(kInheritedFileNumber); }

Result<ProcessOutput> run_process(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                  const RunOptions& options) {
  std::string output;
  MU_TRY(ProcessOutput result,
         run_process(
             program, arguments, [&output](std::string_view chunk) { output.append(chunk); }, options));
  result.standard_output = std::move(output);
  return result;
}

Result<ProcessOutput> run_process(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                  const OutputSink& on_output, const RunOptions& options) {
  const CancelFlag& cancel = options.cancel;
  Pipe input, output, error;
  MU_CHECK(open_pipe(input));
  MU_CHECK(open_pipe(output));
  MU_CHECK(open_pipe(error));
  MU_TRY(const pid_t pid, spawn(program, arguments, input.read_end->fd, output.write_end->fd, error.write_end->fd,
                                options.inherited_file));
  Child child(pid);
  // Only the child keeps these ends, so each output reaches its end when the child's copy closes.
  input.read_end.reset();
  output.write_end.reset();
  error.write_end.reset();

  ProcessOutput result;
  const bool collected = collect(output.read_end->fd, error.read_end->fd, on_output, result.standard_error, cancel);
  output.read_end.reset();
  error.read_end.reset();

  // The child's input stays open until the run has ended, when `input` goes.
  if (!collected) {
    child.terminate(kCancelGrace);
    return fail(kCancelledText);
  }
  const auto status = child.wait(cancel);
  if (!status) {
    child.terminate(kCancelGrace);  // cancelled while it was waited for; nothing to do once reaped
    return fail(status.error());
  }
  if (WIFEXITED(*status)) {
    result.exit_code = WEXITSTATUS(*status);
  } else if (WIFSIGNALED(*status)) {
    result.signal = WTERMSIG(*status);
  }
  return result;
}

std::string exit_status_text(const ProcessOutput& output) {
  return output.exit_code ? "status " + std::to_string(*output.exit_code) : "signal " + std::to_string(output.signal);
}

std::string trimmed_text(const std::string& bytes) { return std::string(trim_unicode(to_valid_utf8(bytes))); }

std::string failure_detail(const ProcessOutput& output) {
  if (std::string text = trimmed_text(output.standard_error); !text.empty()) return text;
  if (std::string text = trimmed_text(output.standard_output); !text.empty()) return text;
  return "exited with " + exit_status_text(output);
}

Result<std::filesystem::path> program_dir() {
  {
    std::lock_guard lock(override_mutex);
    if (program_dir_override) return *program_dir_override;
  }
  std::error_code error;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return fail(os_error_text(error));
  return executable.parent_path();
}

Result<std::filesystem::path> shipped_program(const std::string& name) {
  MU_TRY(auto folder, program_dir());
  return folder / name;
}

void set_program_dir_override(std::optional<std::filesystem::path> folder) {
  std::lock_guard lock(override_mutex);
  program_dir_override = std::move(folder);
}

}  // namespace common
