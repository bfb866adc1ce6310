/*
 * Runs pulseaudio as a child process with its own environment, socket and log, and reaches it
 * through pactl and paplay. start() sets the socket address, forks the daemon and polls it with
 * pactl until it answers, ends or runs out of time. The process id ties start and stop together:
 * -1 means there is nothing to stop, otherwise the destructor signals and reaps that child.
 */
#include "media_support/pulse_daemon.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>
#include <vector>

#include "common/process.h"

extern char** environ;

namespace media_testing {

namespace fs = std::filesystem;

namespace {

// Everything of the test's environment, with the daemon's folders in place of the user's.
std::vector<std::string> daemon_environment(const fs::path& folder) {
  // PULSE_ variables are dropped without a replacement, so a PULSE_SERVER of the user's session
  // cannot reach the daemon. The folder variables are filtered out first and added below, so each
  // name occurs once.
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string variable = *entry;
    if (variable.starts_with("HOME=") || variable.starts_with("XDG_RUNTIME_DIR=") ||
        variable.starts_with("XDG_CONFIG_HOME=") || variable.starts_with("PULSE_")) {
      continue;
    }
    variables.push_back(variable);
  }
  variables.push_back("HOME=" + folder.string());
  variables.push_back("XDG_RUNTIME_DIR=" + (folder / "runtime").string());
  variables.push_back("XDG_CONFIG_HOME=" + (folder / "config").string());
  return variables;
}

// The pointers refer into `texts`, which must outlive the result unchanged. execve needs the
// closing null.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (std::string& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

// Reaps the child as well as testing it, so it returns true only once per process. A child that
// still runs makes waitpid return 0.
bool exited(pid_t pid) {
  int status = 0;
  return ::waitpid(pid, &status, WNOHANG) == pid;
}

}  // namespace

// ASSERT macros return from a void function, which a constructor does not allow, so the work sits
// in start().
PulseDaemon::PulseDaemon() { start(); }

void PulseDaemon::start() {
  const fs::path socket = folder_.path() / "native";
  server_ = "unix:" + socket.string();
  fs::create_directories(folder_.path() / "runtime");
  // Staying in the foreground keeps the daemon under the forked process id, which exited() and the
  // destructor depend on.
  std::vector<std::string> arguments{"pulseaudio",
                                     "-n",
                                     "--daemonize=no",
                                     "--exit-idle-time=-1",
                                     "--use-pid-file=no",
                                     "--disable-shm=yes",
                                     "--log-target=stderr",
                                     "-L",
                                     "module-native-protocol-unix socket=" + socket.string() + " auth-anonymous=1",
                                     "-L",
                                     std::string("module-null-sink rate=48000 sink_name=") + kSink};
  std::vector<std::string> environment = daemon_environment(folder_.path());
  auto argv = pointers(arguments);
  auto envp = pointers(environment);
  const std::string log_path = (folder_.path() / "daemon.log").string();
  const int log_fd = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(log_fd, 0);
  // Both pointer arrays exist before the fork, so the child only redirects its output and calls
  // execve. The dup2 copies stay open across execve, while log_fd itself is closed by O_CLOEXEC.
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(log_fd, STDOUT_FILENO);
    ::dup2(log_fd, STDERR_FILENO);
    ::execve("/usr/bin/pulseaudio", argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(log_fd);
  ASSERT_GT(pid_, 0) << "could not start pulseaudio";

  // Ready once a client gets an answer; a daemon that ends meanwhile has failed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    if (pactl({"info"})) {
      ready_ = true;
      break;
    }
    if (exited(pid_)) {
      // exited() has already reaped the child; without this the destructor would signal a process
      // id that the system may have given away.
      pid_ = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(ready_) << "the private PulseAudio daemon did not come up:\n" << log();
  pulse_server_ = std::make_unique<testing_support::ScopedEnv>("PULSE_SERVER", server_);
}

PulseDaemon::~PulseDaemon() {
  pulse_server_.reset();
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!exited(pid_)) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

common::Result<std::string> PulseDaemon::pactl(std::vector<std::string> arguments) const {
  arguments.insert(arguments.begin(), "--server=" + server_);
  MU_TRY(common::ProcessOutput run, common::run_process("/usr/bin/pactl", arguments));
  // arguments[1] is the caller's first word, because the server option was inserted before it.
  if (!run.succeeded()) return common::fail("pactl " + arguments[1] + ": " + common::failure_detail(run));
  return std::move(run.standard_output);
}

void PulseDaemon::play(const fs::path& file) const {
  const auto played =
      common::run_process("/usr/bin/paplay", {"--server=" + server_, std::string("--device=") + kSink, file.string()});
  ASSERT_TRUE(played.has_value()) << played.error();
  ASSERT_TRUE(played->succeeded()) << common::failure_detail(*played);
}

std::string PulseDaemon::log() const { return testing_support::read_text(folder_.path() / "daemon.log"); }

}  // namespace media_testing
