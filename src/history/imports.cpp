/*
 * Turns a transcript with its speakers and segments into rows, inside one savepoint, so an early
 * return leaves none of them behind. The order follows the references: the transcript row first,
 * then the speakers, whose new row ids are collected by position, then the segments, which swap
 * each speaker position for its row id. The existence check is a separate read that changes
 * nothing.
 */
#include "history/imports.h"

#include "history/search_index.h"
#include "history/segment_rows.h"

namespace history {

using common::Result;
using common::Status;
using common::sqlite::Savepoint;
using common::sqlite::Statement;

namespace {

// The new row id of each speaker, by position.
Result<std::vector<std::int64_t>> insert_speakers(Connection& connection, const ImportedTranscript& transcript) {
  MU_TRY(Statement insert, connection.prepare("INSERT INTO speakers (transcript_id, name, color, created_at) "
                                              "VALUES (?1, ?2, ?3, ?4)"));
  std::vector<std::int64_t> row_ids;
  row_ids.reserve(transcript.speakers.size());
  for (const auto& speaker : transcript.speakers) {
    insert.bind(1, std::string_view(transcript.id))
        .bind(2, std::string_view(speaker.name))
        .bind(3, std::string_view(speaker.color))
        .bind(4, transcript.created_at);
    MU_CHECK(insert.run());
    // The one prepared statement serves all speakers, and SQLite refuses new bindings on a
    // statement that has been stepped until it is reset.
    insert.reset();
    // Read before the next insert on this connection, which would replace the value.
    row_ids.push_back(connection.last_insert_rowid());
  }
  return row_ids;
}

}  // namespace

Status import_transcript(Connection& connection, const ImportedTranscript& transcript) {
  return write_segments(connection, [&]() -> Status {
    MU_TRY(Savepoint savepoint, Savepoint::begin(connection, "history_import_transcript"));
    MU_CHECK(insert_transcript_row(connection, {.id = transcript.id,
                                                .file_path = transcript.file_path,
                                                .file_name = transcript.file_name,
                                                .model = transcript.model,
                                                .language = transcript.language,
                                                .initial_prompt = transcript.initial_prompt,
                                                .duration_ms = transcript.duration_ms,
                                                .word_count = transcript.word_count,
                                                .created_at = transcript.created_at,
                                                .source_type = transcript.source_type,
                                                .source_url = transcript.source_url}));
    MU_TRY(const std::vector<std::int64_t> speaker_rows, insert_speakers(connection, transcript));
    std::vector<common::Segment> segments;
    segments.reserve(transcript.segments.size());
    for (const auto& segment : transcript.segments) {
      std::optional<std::int64_t> speaker_id;
      // A position past the end of the list leaves the segment without a speaker and does not fail
      // the import. With speaker rows 7 and 8, position 1 gives 8 and position 2 gives none.
      if (segment.speaker && *segment.speaker < speaker_rows.size()) speaker_id = speaker_rows[*segment.speaker];
      segments.push_back({segment.start_ms, segment.end_ms, segment.text, speaker_id});
    }
    MU_CHECK(insert_segments(connection, transcript.id, segments, {.keep_speakers = true, .edited = true}));
    return savepoint.commit();
  });
}

Result<bool> transcript_exists(Connection& connection, std::string_view id) {
  MU_TRY(Statement query, connection.prepare("SELECT 1 FROM transcripts WHERE id = ?1"));
  query.bind(1, id);
  // The row's presence is the whole answer; a failed step is returned as an error, not as false.
  return query.step();
}

}  // namespace history
