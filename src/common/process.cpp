#include "common/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <mutex>

#include "common/json.h"
#include "common/os_error.h"
#include "common/unicode.h"

extern char** environ;

namespace common {

namespace {

std::mutex override_mutex;
std::optional<std::filesystem::path> program_dir_override;

struct Pipe {
  int read_end = -1;
  int write_end = -1;
};

Result<Pipe> make_pipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return fail(os_error_text(errno));
  return Pipe{ends[0], ends[1]};
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Reads both pipes until each reaches its end.
void collect(int out_fd, int err_fd, const OutputSink& out, std::string& err) {
  std::array<pollfd, 2> watched{{{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}}};
  int open_count = 2;
  char buffer[1 << 16];
  while (open_count > 0) {
    if (::poll(watched.data(), watched.size(), -1) < 0) {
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
}

}  // namespace

Result<ProcessOutput> run_process(const std::filesystem::path& program,
                                  const std::vector<std::string>& arguments) {
  std::string output;
  MU_TRY(ProcessOutput result, run_process(program, arguments, [&output](std::string_view chunk) { output.append(chunk); }));
  result.standard_output = std::move(output);
  return result;
}

Result<ProcessOutput> run_process(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                  const OutputSink& on_output) {
  MU_TRY(Pipe input, make_pipe());
  auto output_pipe = make_pipe();
  auto error_pipe = make_pipe();
  if (!output_pipe || !error_pipe) {
    close_fd(input.read_end), close_fd(input.write_end);
    if (output_pipe) close_fd(output_pipe->read_end), close_fd(output_pipe->write_end);
    if (error_pipe) close_fd(error_pipe->read_end), close_fd(error_pipe->write_end);
    return fail(!output_pipe ? output_pipe.error() : error_pipe.error());
  }
  Pipe output = *output_pipe;
  Pipe error = *error_pipe;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input.read_end, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output.write_end, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, error.write_end, STDERR_FILENO);

  std::vector<char*> argv;
  std::string program_text = program.string();
  argv.push_back(program_text.data());
  std::vector<std::string> owned(arguments);
  for (auto& argument : owned) argv.push_back(argument.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int spawn_error = ::posix_spawn(&pid, program_text.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close_fd(input.read_end);
  close_fd(output.write_end);
  close_fd(error.write_end);
  if (spawn_error != 0) {
    close_fd(input.write_end), close_fd(output.read_end), close_fd(error.read_end);
    return fail(os_error_text(spawn_error));
  }

  ProcessOutput result;
  collect(output.read_end, error.read_end, on_output, result.standard_error);
  close_fd(output.read_end);
  close_fd(error.read_end);

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  close_fd(input.write_end);  // the child's input stays open until the run has ended
  if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

std::string exit_status_text(const ProcessOutput& output) {
  return output.exit_code ? "Some(" + std::to_string(*output.exit_code) + ")" : "None";
}

std::string trimmed_text(const std::string& bytes) {
  return std::string(trim_unicode(to_valid_utf8(bytes)));
}

std::string failure_detail(const ProcessOutput& output) {
  if (std::string text = trimmed_text(output.standard_error); !text.empty()) return text;
  if (std::string text = trimmed_text(output.standard_output); !text.empty()) return text;
  return "exit status " + exit_status_text(output);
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
