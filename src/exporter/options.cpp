/*
 * Settles what one export shows by combining the caller's options with the transcript. Note mode
 * is decided first, because it switches off timestamps, header and hash whatever the options ask
 * for.
 */
#include "exporter/options.h"

#include "common/unicode.h"
#include "exporter/media_file.h"

namespace exporter {

ResolvedOptions resolve_options(const ExportData& data, const ExportOptions& options) {
  ResolvedOptions resolved;
  resolved.note_mode = options.note_mode && data.source_type == "microphone";
  resolved.timestamps = !resolved.note_mode && options.include_timestamps;
  resolved.header = !resolved.note_mode && options.include_header;
  resolved.sha_wanted = !resolved.note_mode && options.include_sha256;
  resolved.locale = options.locale;
  // Only a pointer is kept, so the labels must outlive the resolved options.
  resolved.labels = &export_labels(options.locale);
  resolved.media_size = read_file_metadata(data.file_path);
  if (resolved.sha_wanted) {
    auto digest = compute_sha256_hex(data.file_path);
    // A failed digest becomes a text to print and does not stop the export.
    resolved.sha_text = digest ? std::move(*digest) : "Unavailable";
  }
  resolved.description = common::trim_unicode(options.description);
  resolved.reference_date_time = common::trim_unicode(options.reference_date_time);
  return resolved;
}

}  // namespace exporter
