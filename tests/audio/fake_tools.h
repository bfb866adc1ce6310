#pragma once
// A program folder for one test: the data root in a temporary folder, and the shipped programs
// (decode helper, ffmpeg, ffprobe) as shell scripts, wrappers that log each run of the real
// program, or links to it.
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace audio_testing {

class ToolFolder {
 public:
  ToolFolder();
  ~ToolFolder();

  // A shell script named `name` with `body` (run by /bin/sh).
  void script(const std::string& name, const std::string& body);
  // `name` logs its arguments (one run a line) and then runs the real program.
  void logged_real(const std::string& name);
  // How often `name` (made by logged_real or a script that calls log_run) ran, and its arguments.
  std::vector<std::string> runs(const std::string& name) const;

  const std::filesystem::path& data_root() const { return data_root_; }
  std::filesystem::path folder(const std::string& name) const { return data_root_ / name; }
  // Files in a folder of the data root (none when it does not exist).
  std::vector<std::string> files_in(const std::string& folder_name) const;
  const testing_support::TempDir& temp() const { return temp_; }

  // The shell line that appends "$@" to the run log of `name`.
  std::string log_run(const std::string& name) const;

 private:
  testing_support::TempDir temp_;
  std::filesystem::path bin_;
  std::filesystem::path data_root_;
  testing_support::ScopedEnv data_home_;
};

}  // namespace audio_testing
