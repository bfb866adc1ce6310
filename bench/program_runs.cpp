/*
 * Runs outside programs for the benchmarks and waits for each to end. run_quietly() goes through
 * the shared process helper and answers only whether the program succeeded, which is enough for
 * make_speech() to chain its two tools. measure_program() spawns its child directly instead,
 * because it needs the resource usage that wait4 returns for that one process.
 */
#include "program_runs.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>

#include "common/process.h"

// Handed to posix_spawn so that the child sees variables set by the benchmark, such as
// OMP_WAIT_POLICY.
extern char** environ;

namespace bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kSpeech =
    "The committee met on Tuesday morning to review the budget for the coming year. After a long discussion "
    "about the costs of the new building, the members agreed to postpone the decision until the engineers "
    "had finished their report. Meanwhile, the library will stay open in the evenings, and the garden behind "
    "the town hall will be planted with apple trees in the spring. Several residents asked about the bus "
    "timetable, which changes in March, and about the repairs to the bridge over the river.";

}  // namespace

bool run_quietly(const std::string& program, const std::vector<std::string>& arguments) {
  const auto run = common::run_process(program, arguments);
  if (!run || !run->succeeded()) {
    std::fprintf(stderr, "%s failed: %s\n", program.c_str(),
                 run ? common::failure_detail(*run).c_str() : run.error().c_str());
    return false;
  }
  return true;
}

bool make_speech(const fs::path& wav, int seconds) {
  // An existing file is taken whatever its length, so callers put the seconds into its name.
  if (fs::exists(wav)) return true;
  const fs::path part = wav.parent_path() / "speech-part.wav";
  // The input loops without end, so -t is what stops ffmpeg.
  return run_quietly("/usr/bin/espeak-ng", {"-w", part.string(), kSpeech}) &&
         run_quietly("/usr/bin/ffmpeg",
                     {"-nostdin", "-v", "error", "-y", "-stream_loop", "-1", "-i", part.string(), "-t",
                      std::to_string(seconds), "-ar", "16000", "-ac", "1", "-c:a", "pcm_s16le", wav.string()});
}

ProgramRun measure_program(const std::vector<std::string>& argv, const fs::path& log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The actions run in order: standard output must already point at the log when standard error is
  // made its copy.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  ProgramRun result;
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) return result;
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  result.peak_kib = usage.ru_maxrss;
  // A child killed by a signal has no exit status and counts as failed.
  result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  posix_spawn_file_actions_destroy(&actions);
  return result;
}

}  // namespace bench
