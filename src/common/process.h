#pragma once
// Runs a program as a child process: separate arguments (never a shell), all three standard
// streams piped, nothing written to its input, both outputs collected together so a chatty child
// cannot deadlock, the exit status taken only after both outputs have ended. A child never
// outlives the thread that started it: it is killed when the program ends, however it ends.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/cancel_flag.h"
#include "common/result.h"

namespace common {

struct ProcessOutput {
  std::optional<int> exit_code;  // none when a signal ended the program
  int signal = 0;
  std::string standard_output;  // bytes, as written
  std::string standard_error;

  bool succeeded() const { return exit_code == 0; }
};

// How long a cancelled program has to end after SIGTERM before SIGKILL ends it.
inline constexpr std::chrono::seconds kCancelGrace{2};

// What a run takes besides the program and its arguments.
struct RunOptions {
  RunOptions() = default;
  RunOptions(CancelFlag cancel_flag) : cancel(std::move(cancel_flag)) {}  // NOLINT: a flag alone is enough

  // Setting it ends the run, even one whose program hangs: the program gets SIGTERM, then SIGKILL
  // when it is still there kCancelGrace later, it is reaped, and the run fails with kCancelledText.
  // The flag is looked at about every 50 ms.
  CancelFlag cancel;
  // An open file the program gets as its descriptor 3, to be named to it as inherited_file_path():
  // it then reads the very file its caller opened and checked, never the path again, which may
  // name something else by then. -1 for none.
  int inherited_file = -1;
};

// The name under which a process opens its own descriptor `fd` again: the file it holds, whatever
// its path names now.
std::string descriptor_path(int fd);

// The name under which a program reads RunOptions::inherited_file.
std::string inherited_file_path();

// Starts `program` with `arguments` and waits for it to exit. The error is the system's text for
// a start failure (such as a missing file), or "wait for the program: " and the system's text when
// the exit status cannot be learnt: a run whose outcome is unknown never counts as a success.
Result<ProcessOutput> run_process(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                  const RunOptions& options = {});

// Receives a child's standard output chunk by chunk, in order, as it arrives.
using OutputSink = std::function<void(std::string_view)>;

// run_process for large outputs: standard output goes to `on_output` as it arrives instead of into
// ProcessOutput::standard_output (which stays empty), so the caller can keep it in its own form.
// An exception thrown by `on_output` (such as std::bad_alloc) ends the run: the child is killed and
// reaped, every pipe is closed, and the exception goes on to the caller unchanged.
Result<ProcessOutput> run_process(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                  const OutputSink& on_output, const RunOptions& options = {});

// How the program ended: "status 1", or "signal 9" when a signal ended it.
std::string exit_status_text(const ProcessOutput& output);

// Why a run failed: trimmed standard error, else trimmed standard output (both read as UTF-8 with
// invalid bytes replaced), else "exited with " + exit_status_text.
std::string failure_detail(const ProcessOutput& output);

// Standard error read as UTF-8 (invalid bytes replaced) and trimmed of white space.
std::string trimmed_text(const std::string& bytes);

// The folder that holds the main executable, where every shipped program lives.
Result<std::filesystem::path> program_dir();

// The path of a shipped program: `name` inside program_dir().
Result<std::filesystem::path> shipped_program(const std::string& name);

// Points shipped_program at another folder (tests use folders of fake programs).
void set_program_dir_override(std::optional<std::filesystem::path> folder);

}  // namespace common
