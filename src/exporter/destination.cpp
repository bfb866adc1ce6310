#include "exporter/destination.h"

#include "common/files.h"
#include "history/library_files.h"

namespace exporter {

namespace fs = std::filesystem;
using common::fail;
using common::Status;

namespace {

constexpr const char* kDatabaseText = "cannot export over the library's database; choose another file";
constexpr const char* kMediaText =
    "cannot export over the media file of a transcript in the library; choose another file";

// Whether `target` names `file`: the same file, or (for a name not there yet) the same name in the
// same folder.
bool names(const fs::path& target, const std::optional<common::FileId>& target_id, const fs::path& file) {
  if (target_id && target_id == common::file_id(file)) return true;
  if (target.filename() != file.filename()) return false;
  const auto folder = common::file_id(target.parent_path());
  return folder && folder == common::file_id(file.parent_path());
}

}  // namespace

Status check_destination(history::HistoryDb& db, const fs::path& dest) {
  history::LibraryFiles files;
  {
    auto lock = db.lock();
    MU_TRY(files, history::library_files(lock.connection()));
  }
  // The export writes the file its links lead to; a circle of links fails when the export creates it.
  const fs::path target = common::follow_links(dest).value_or(dest);
  const auto target_id = common::file_id(target);
  for (const fs::path& file : files.database) {
    if (names(target, target_id, file)) return fail(kDatabaseText);
  }
  if (!target_id) return {};  // a media file that is not there is nothing to lose
  for (const fs::path& media : files.media) {
    if (target_id == common::file_id(media)) return fail(kMediaText);
  }
  return {};
}

}  // namespace exporter
