/*
 * Builds the path and text of the program's desktop entry and writes it below the data folder. The
 * text comes from desktop_entry_text, which the autostart entry shares, here with no extra
 * argument on the Exec line.
 */
#include "host/application_entry.h"

#include "common/files.h"
#include "host/autostart.h"
#include "lib/data_root.h"

namespace host {

common::Result<std::filesystem::path> application_entry_path() {
  const auto data = lib::data_home();
  if (!data) return common::fail("could not determine the data folder: " + data.error());
  return *data / "applications" / (std::string(kApplicationId) + ".desktop");
}

std::string application_entry_text(const std::filesystem::path& executable) {
  return desktop_entry_text(executable, "", "Categories=AudioVideo;Audio;Utility;\n");
}

common::Status install_application_entry(const std::filesystem::path& executable) {
  MU_TRY(auto path, application_entry_path());
  const std::string text = application_entry_text(executable);
  // An entry that cannot be read, such as one not yet there, counts as different and is written.
  if (const auto current = common::read_file(path); current && *current == text) return {};
  MU_CHECK(common::create_dirs(path.parent_path()));
  return common::write_file_atomic(path, text);
}

}  // namespace host
