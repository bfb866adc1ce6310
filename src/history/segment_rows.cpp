#include "history/segment_rows.h"

#include <cstdint>

namespace history {

using common::Status;
using common::sqlite::Statement;

// The segments are staged in a temporary table and moved over in one statement, so the search
// index's triggers update the index once per write; one statement per segment would make the index
// write out each segment on its own, many times slower.
Status insert_segments(common::sqlite::Connection& connection, std::string_view transcript_id,
                       std::span<const common::Segment> segments, const SegmentRowOptions& options) {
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
    stage.bind(1, static_cast<std::int64_t>(idx))
        .bind(2, segment.start_ms)
        .bind(3, segment.end_ms)
        .bind(4, std::string_view(segment.text))
        .bind(5, options.keep_speakers ? segment.speaker_id : std::nullopt);
    MU_CHECK(stage.run());
    stage.reset();
  }
  MU_TRY(Statement move,
         connection.prepare("INSERT INTO segments (transcript_id, idx, start_ms, end_ms, text, speaker_id, edited) "
                            "SELECT ?1, idx, start_ms, end_ms, text, speaker_id, ?2 FROM temp.staged_segment_rows "
                            "ORDER BY idx"));
  move.bind(1, transcript_id).bind(2, std::int64_t{options.edited ? 1 : 0});
  MU_CHECK(move.run());
  return connection.execute("DELETE FROM temp.staged_segment_rows");
}

}  // namespace history
