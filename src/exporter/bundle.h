#pragma once
// Murmz bundles: one transcript and its media file in a ZIP archive, out of this library and into
// another.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "history/db.h"

namespace exporter::murmz {

// Writes the transcript and its media file as a bundle at `dest`, streaming the media, through a
// temporary file that replaces `dest` only when the archive is complete. `app_version` goes into
// the manifest.
common::Status export_murmz(history::HistoryDb& db, std::string_view transcript_id, const std::filesystem::path& dest,
                            const std::string& app_version);

// Where the data root is; asked only once the bundle has been read.
using DataRoot = std::function<common::Result<std::filesystem::path>()>;

// Reads a bundle: its media goes into the data root's "imports" folder as "<id>__<media name>" and its transcript
// into the library under the new id "murmz_<milliseconds>" ("-1", "-2" ... after it when an import
// of the same millisecond holds the name). Answers the id. A failure leaves nothing behind.
common::Result<std::string> import_murmz(history::HistoryDb& db, const std::filesystem::path& bundle_path,
                                         const DataRoot& data_root);

}  // namespace exporter::murmz
