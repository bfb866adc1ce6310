/*
 * Writes a whole transcript as one summary row and its segment rows, the segments passing through
 * a temporary table on the way. Neither function opens a savepoint, so the caller's must enclose
 * both for the transcript to be stored all or nothing.
 */
#include "history/segment_rows.h"

#include <cstdint>

namespace history {

using common::Status;
using common::sqlite::Statement;

// Stores the figures as given: duration and word count are the caller's to work out. The bind
// numbers follow the column list, so a new column needs its place in both.
Status insert_transcript_row(common::sqlite::Connection& connection, const TranscriptRow& row) {
  MU_TRY(Statement insert,
         connection.prepare("INSERT INTO transcripts (id, file_path, file_name, model, language, initial_prompt, "
                            "duration_ms, word_count, created_at, source_type, source_url) "
                            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)"));
  insert.bind(1, row.id)
      .bind(2, row.file_path)
      .bind(3, row.file_name)
      .bind(4, row.model)
      .bind(5, row.language)
      .bind(6, row.initial_prompt)
      .bind(7, row.duration_ms)
      .bind(8, row.word_count)
      .bind(9, row.created_at)
      .bind(10, row.source_type)
      .bind(11, row.source_url);
  return insert.run();
}

// The segments are staged in a temporary table and moved over in one statement, so the search
// index's triggers update the index once per write; one statement per segment would make the index
// write out each segment on its own, many times slower.
Status insert_segments(common::sqlite::Connection& connection, std::string_view transcript_id,
                       std::span<const common::Segment> segments, const SegmentRowOptions& options) {
  // The temporary table belongs to the connection and outlives the call, so a later call finds it
  // there. Emptying it first keeps rows left by a call that stopped halfway out of this
  // transcript.
  MU_CHECK(
      connection.execute("CREATE TEMP TABLE IF NOT EXISTS staged_segment_rows (idx INTEGER NOT NULL, "
                         "start_ms INTEGER NOT NULL, end_ms INTEGER NOT NULL, text TEXT NOT NULL, "
                         "speaker_id INTEGER); "
                         "DELETE FROM temp.staged_segment_rows"));
  MU_TRY(Statement stage,
         connection.prepare("INSERT INTO temp.staged_segment_rows (idx, start_ms, end_ms, text, speaker_id) "
                            "VALUES (?1, ?2, ?3, ?4, ?5)"));
  for (std::size_t idx = 0; idx < segments.size(); ++idx) {
    const auto& segment = segments[idx];
    // The position in the list becomes idx, starting at 0. Without keep_speakers an id the segment
    // carries is dropped and the row gets NULL.
    stage.bind(1, static_cast<std::int64_t>(idx))
        .bind(2, segment.start_ms)
        .bind(3, segment.end_ms)
        .bind(4, std::string_view(segment.text))
        .bind(5, options.keep_speakers ? segment.speaker_id : std::nullopt);
    MU_CHECK(stage.run());
    // SQLite takes new values only after a reset, so without it the second segment could not be
    // bound.
    stage.reset();
  }
  // The transcript id and the edited mark are the same for all the rows, so they are bound once
  // here and not staged.
  MU_TRY(Statement move,
         connection.prepare("INSERT INTO segments (transcript_id, idx, start_ms, end_ms, text, speaker_id, edited) "
                            "SELECT ?1, idx, start_ms, end_ms, text, speaker_id, ?2 FROM temp.staged_segment_rows "
                            "ORDER BY idx"));
  move.bind(1, transcript_id).bind(2, std::int64_t{options.edited ? 1 : 0});
  MU_CHECK(move.run());
  // Empties the table but keeps it, so the texts are not held a second time until the next call.
  return connection.execute("DELETE FROM temp.staged_segment_rows");
}

}  // namespace history
