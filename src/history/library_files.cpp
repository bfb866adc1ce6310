/*
 * Reads the stored paths to tell which files belong to the library and whether a transcript's
 * media may go with it. The removal check runs its cheap tests first and reads the other
 * transcripts' paths only for a file that passed them. It only names a file and deletes nothing,
 * and it must run while the transcript's row still exists, since the path comes from there.
 */
#include "history/library_files.h"

#include <sys/stat.h>

#include <string>

#include "common/files.h"

namespace history {

namespace fs = std::filesystem;
using common::Result;
using common::sqlite::Statement;

namespace {

// SQLite keeps these beside the database file, by its name and a suffix.
constexpr const char* kJournalSuffixes[] = {"-journal", "-wal", "-shm"};

// lstat does not follow links, so a symbolic link in the imports folder does not count, whatever
// it points to.
bool is_plain_file(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Whether the media of any transcript but `transcript_id` is `media`: the same path, or the same
// file under the same name reached another way (a linked folder, another spelling).
Result<bool> used_by_another(Connection& connection, std::string_view transcript_id, const fs::path& media) {
  MU_TRY(Statement others, connection.prepare("SELECT file_path FROM transcripts WHERE id <> ?1"));
  others.bind(1, transcript_id);
  const auto media_id = common::file_id(media);
  while (true) {
    MU_TRY(const bool has_row, others.step());
    if (!has_row) return false;
    const fs::path other = others.column_text(0);
    if (other == media) return true;
    // Comparing names first spares a file lookup for each row with another name. It also means
    // that a hard link under a different name is not seen as the same file.
    if (other.filename() == media.filename() && common::file_id(other) == media_id) return true;
  }
}

}  // namespace

Result<LibraryFiles> library_files(Connection& connection) {
  LibraryFiles files;
  if (const std::string database = connection.file_name(); !database.empty()) {
    files.database.emplace_back(database);
    for (const char* suffix : kJournalSuffixes) files.database.emplace_back(database + suffix);
  }
  MU_TRY(Statement media, connection.prepare("SELECT file_path FROM transcripts"));
  while (true) {
    MU_TRY(const bool has_row, media.step());
    if (!has_row) return files;
    files.media.emplace_back(media.column_text(0));
  }
}

Result<std::optional<fs::path>> media_to_remove_with(Connection& connection, std::string_view transcript_id,
                                                     const fs::path& imports_folder) {
  if (imports_folder.empty()) return std::nullopt;
  MU_TRY(Statement row, connection.prepare("SELECT file_path FROM transcripts WHERE id = ?1"));
  row.bind(1, transcript_id);
  MU_TRY(const bool found, row.step());
  if (!found) return std::nullopt;
  const fs::path media = row.column_text(0);
  // A relative path would be resolved against the current working directory, so it could name a
  // different file from run to run.
  if (!media.is_absolute()) return std::nullopt;
  const auto folder = common::file_id(media.parent_path());
  // Folders are compared by identity, so another spelling of the imports folder still matches,
  // while a file in a subfolder of it does not.
  if (!folder || folder != common::file_id(imports_folder) || !is_plain_file(media)) return std::nullopt;
  MU_TRY(const bool shared, used_by_another(connection, transcript_id, media));
  if (shared) return std::nullopt;
  return media;
}

}  // namespace history
