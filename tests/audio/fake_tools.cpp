/*
 * Sets up a throwaway program folder and data root, then lets a test replace the programs in it
 * and see how they were called. The constructor points the program lookup and XDG_DATA_HOME at
 * temporary folders. The destructor clears the lookup override and does not restore an earlier
 * one, so two ToolFolders should not be alive at once. Scripts append their arguments to a log per
 * program name, which runs() reads back one line per run.
 */
#include "fake_tools.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "common/process.h"
#include "media_support/media_fixtures.h"

namespace audio_testing {

namespace fs = std::filesystem;

ToolFolder::ToolFolder()
    : bin_(temp_ / "bin"),
      data_root_(temp_ / "data" / "Murmelo"),
      data_home_("XDG_DATA_HOME", (temp_ / "data").string()) {
  fs::create_directories(bin_);
  common::set_program_dir_override(bin_);
}

ToolFolder::~ToolFolder() { common::set_program_dir_override(std::nullopt); }

void ToolFolder::script(const std::string& name, const std::string& body) {
  const fs::path path = bin_ / name;
  // Removed first, so that the text goes into a new file and not through a link left under this
  // name.
  fs::remove(path);
  testing_support::write_text(path, "#!/bin/sh\n" + body + "\n");
  ::chmod(path.c_str(), 0755);
}

std::string ToolFolder::log_run(const std::string& name) const {
  return "echo \"$*\" >> '" + (temp_ / (name + ".runs")).string() + "'";
}

void ToolFolder::logged_real(const std::string& name) {
  script(name, log_run(name) + "\nexec '" + (media_testing::program_folder() / name).string() + "' \"$@\"");
}

std::vector<std::string> ToolFolder::runs(const std::string& name) const {
  std::vector<std::string> lines;
  std::ifstream in(temp_ / (name + ".runs"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> ToolFolder::files_in(const std::string& folder_name) const {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder(folder_name), error))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace audio_testing
