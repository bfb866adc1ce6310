/*
 * Collects one transcript, its segments and its speakers from three tables into an ExportData.
 * load_export takes the library's lock once and runs the three queries on the same connection, so
 * no other holder of that lock can change the data between them. The transcript row is read first
 * because it alone tells an unknown id from a transcript that has no segments. Everything is
 * copied into owning members, so the result can be used after the lock is released.
 */
#include "exporter/export_data.h"

#include "history/lookups.h"

namespace exporter {

using common::Result;
using common::Status;
using common::sqlite::Statement;
using history::Connection;

namespace {

Status read_transcript_row(Connection& connection, std::string_view id, ExportData& data) {
  MU_TRY(Statement query,
         connection.prepare("SELECT file_path, file_name, duration_ms, word_count, model, language, initial_prompt, "
                            "source_type, source_url FROM transcripts WHERE id = ?1"));
  query.bind(1, id);
  MU_TRY(const bool found, query.step());
  if (!found) return common::fail(history::kTranscriptNotFound);
  // Columns are numbered from 0 in the order of the SELECT list, while bind counts parameters from
  // 1. A column inserted in the middle of the query shifts every number after it.
  data.file_path = query.column_text(0);
  data.file_name = query.column_text(1);
  data.duration_ms = query.column_int64(2);
  data.word_count = query.column_int64(3);
  data.model = query.column_text(4);
  data.language = query.column_text(5);
  data.initial_prompt = query.column_optional_text(6);
  data.source_type = query.column_text(7);
  data.source_url = query.column_optional_text(8);
  return {};
}

// The LEFT JOIN keeps segments whose speaker is unset or deleted; an inner join would drop their
// text from the export. With speaker_id 7 and no such row in speakers, the segment comes back with
// id 7 and no name.
Result<std::vector<ExportSegment>> read_segments(Connection& connection, std::string_view id) {
  MU_TRY(Statement query,
         connection.prepare("SELECT s.idx, s.start_ms, s.end_ms, s.text, sp.name, s.speaker_id FROM segments s "
                            "LEFT JOIN speakers sp ON sp.id = s.speaker_id WHERE s.transcript_id = ?1 "
                            "ORDER BY s.idx"));
  query.bind(1, id);
  std::vector<ExportSegment> segments;
  while (true) {
    MU_TRY(const bool has_row, query.step());
    // The normal way out, also for a transcript without segments, which gives an empty vector.
    if (!has_row) return segments;
    segments.push_back({.idx = query.column_int64(0),
                        .start_ms = query.column_int64(1),
                        .end_ms = query.column_int64(2),
                        .text = query.column_text(3),
                        .speaker_name = query.column_optional_text(4),
                        .speaker_id = query.column_optional_int64(5)});
  }
}

// Reads the speakers table by itself, so a speaker whom no segment refers to is listed too.
Result<std::vector<ExportSpeaker>> read_speakers(Connection& connection, std::string_view id) {
  MU_TRY(Statement query,
         connection.prepare("SELECT id, name, color FROM speakers WHERE transcript_id = ?1 ORDER BY id"));
  query.bind(1, id);
  std::vector<ExportSpeaker> speakers;
  while (true) {
    MU_TRY(const bool has_row, query.step());
    if (!has_row) return speakers;
    speakers.push_back({query.column_int64(0), query.column_text(1), query.column_text(2)});
  }
}

}  // namespace

Result<ExportData> load_export(history::HistoryDb& db, std::string_view transcript_id) {
  auto lock = db.lock();
  Connection& connection = lock.connection();
  ExportData data;
  // Fills `data` in place; if this or a later query fails, the partly filled object is dropped and
  // only the error leaves.
  MU_CHECK(read_transcript_row(connection, transcript_id, data));
  MU_TRY(data.segments, read_segments(connection, transcript_id));
  MU_TRY(data.speakers, read_speakers(connection, transcript_id));
  return data;
}

}  // namespace exporter
