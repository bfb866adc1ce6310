/*
 * Changes the segments of a stored transcript: their text, their times, which of them exist, and a
 * shift of the whole time line. Each edit takes the library's lock, checks that its target exists,
 * and then writes inside a savepoint that also holds recompute_transcript_stats, so rows and
 * figures are committed together. Text edits and deletions go through write_segments, because they
 * change what the search index covers; the two time edits write directly. The helpers read the
 * stored times first, so a bad range is refused before a row is touched.
 */
#include "history/segment_edits.h"

#include <optional>

#include "history/lookups.h"
#include "history/search_index.h"
#include "history/text_limits.h"
#include "history/transcripts.h"

namespace history {

using common::fail;
using common::Result;
using common::Status;
using common::sqlite::Savepoint;
using common::sqlite::Statement;

namespace {

// A single integer of the transcript's segment at `idx`, or nothing when there is none or it cannot
// be read (the neighbour checks are then skipped).
std::optional<std::int64_t> segment_value(Connection& connection, const char* sql, std::string_view transcript_id,
                                          std::int64_t idx) {
  // A failed prepare, a failed step and a missing row all end as nothing, so the caller cannot
  // tell them apart.
  auto query = connection.prepare(sql);
  if (!query) return std::nullopt;
  query->bind(1, transcript_id).bind(2, idx);
  const auto has_row = query->step();
  if (!has_row || !*has_row) return std::nullopt;
  return query->column_int64(0);
}

// Looks only at positions idx - 1 and idx + 1, so it relies on positions without gaps, which
// delete_segment restores. With a previous end of 2000, a start of 2000 passes and 1999 is
// refused.
Status check_neighbours(Connection& connection, std::string_view transcript_id, std::int64_t idx, std::int64_t start_ms,
                        std::int64_t end_ms) {
  constexpr const char* kEndOf = "SELECT end_ms FROM segments WHERE transcript_id = ?1 AND idx = ?2";
  constexpr const char* kStartOf = "SELECT start_ms FROM segments WHERE transcript_id = ?1 AND idx = ?2";
  if (idx >= 1) {
    const auto previous_end = segment_value(connection, kEndOf, transcript_id, idx - 1);
    if (previous_end && start_ms < *previous_end) return fail("segment would overlap the previous segment");
  }
  // At the largest idx there is no next position, and idx + 1 would be signed overflow, which is
  // undefined.
  if (idx < INT64_MAX) {
    const auto next_start = segment_value(connection, kStartOf, transcript_id, idx + 1);
    if (next_start && end_ms > *next_start) return fail("segment would overlap the next segment");
  }
  return {};
}

// The limits of a transcript's times before a shift. The earliest start stands apart because the
// rule against going below 0 looks at starts alone, while the overflow rule needs the extremes of
// starts and ends together.
struct TimeRange {
  std::int64_t earliest_start = 0;
  std::int64_t lowest = 0;   // of every start and end
  std::int64_t highest = 0;  // of every start and end
};

// An aggregate over no rows still yields one row, of NULLs, which COALESCE turns into zeros. MIN
// or MAX with one argument runs over the rows; with two it compares the two results.
Result<TimeRange> time_range(Connection& connection, std::string_view transcript_id) {
  MU_TRY(Statement query,
         connection.prepare("SELECT COALESCE(MIN(start_ms), 0), COALESCE(MIN(MIN(start_ms), MIN(end_ms)), 0), "
                            "COALESCE(MAX(MAX(start_ms), MAX(end_ms)), 0) FROM segments WHERE transcript_id = ?1"));
  query.bind(1, transcript_id);
  MU_TRY(const bool has_row, query.step());
  if (!has_row) return TimeRange{};
  return TimeRange{query.column_int64(0), query.column_int64(1), query.column_int64(2)};
}

// SQLite would turn an overflowing sum into a floating-point value, so the range is checked first.
Status check_shift(const TimeRange& range, std::int64_t offset_ms) {
  constexpr const char* kOutOfRange = "shift would move timestamps out of range";
  std::int64_t shifted = 0;
  // The builtin returns true on overflow, so the sum is read only after that test. An earliest
  // start of 1500 with offset -2000 gives -500 and is refused; offset -1500 gives 0 and passes.
  if (__builtin_add_overflow(range.earliest_start, offset_ms, &shifted)) return fail(kOutOfRange);
  if (shifted < 0) return fail("shift would move timestamps before 00:00");
  // If the lowest and the highest time both stay in range, every time between them does too, so
  // two sums stand for all the rows.
  if (__builtin_add_overflow(range.lowest, offset_ms, &shifted) ||
      __builtin_add_overflow(range.highest, offset_ms, &shifted)) {
    return fail(kOutOfRange);
  }
  return {};
}

}  // namespace

// The length is checked before the lock is taken, so an oversized text never makes other users of
// the library wait.
Status update_segment_text(HistoryDb& db, std::string_view transcript_id, std::int64_t idx, std::string_view text) {
  MU_CHECK(check_length(text, kMaxSegmentTextCharacters, "segment text"));
  auto lock = db.lock();
  Connection& connection = lock.connection();
  MU_CHECK(require_segment(connection, transcript_id, idx));
  // write_segments may run this a second time, without the index, after a failure. The savepoint
  // therefore begins inside the lambda, and each run starts from unchanged rows.
  return write_segments(connection, [&]() -> Status {
    MU_TRY(Savepoint savepoint, Savepoint::begin(connection, "history_update_segment_text"));
    MU_TRY(Statement update, connection.prepare("UPDATE segments SET text = ?3, edited = 1 "
                                                "WHERE transcript_id = ?1 AND idx = ?2"));
    update.bind(1, transcript_id).bind(2, idx).bind(3, text);
    MU_CHECK(update.run());
    // The word count is derived from the texts, so it has to be counted again after the update and
    // before the commit.
    MU_CHECK(recompute_transcript_stats(connection, transcript_id));
    return savepoint.commit();
  });
}

Status update_segment_timing(HistoryDb& db, std::string_view transcript_id, std::int64_t idx, std::int64_t start_ms,
                             std::int64_t end_ms) {
  // These two checks need no stored data and come before the lock. A segment of no length is
  // refused too: 1000 to 1000 fails, 1000 to 1001 passes.
  if (start_ms < 0) return fail("start timestamp must be 0 or later");
  if (end_ms <= start_ms) return fail("end timestamp must be later than start timestamp");

  auto lock = db.lock();
  Connection& connection = lock.connection();
  MU_CHECK(require_segment(connection, transcript_id, idx));
  // The neighbours are read under the same lock as the write, so no other holder of the lock can
  // move them in between.
  MU_CHECK(check_neighbours(connection, transcript_id, idx, start_ms, end_ms));
  MU_TRY(Savepoint savepoint, Savepoint::begin(connection, "history_update_segment_timing"));
  MU_TRY(Statement update, connection.prepare("UPDATE segments SET start_ms = ?3, end_ms = ?4, edited = 1 "
                                              "WHERE transcript_id = ?1 AND idx = ?2"));
  update.bind(1, transcript_id).bind(2, idx).bind(3, start_ms).bind(4, end_ms);
  MU_CHECK(update.run());
  // The transcript's duration is its latest segment end, which this edit may have moved.
  MU_CHECK(recompute_transcript_stats(connection, transcript_id));
  return savepoint.commit();
}

// Several segments may share the start time, and all of them go. The rest must then close up,
// because the neighbour checks and the edits by idx find segments by consecutive positions.
Status delete_segment(HistoryDb& db, std::string_view transcript_id, std::int64_t start_ms) {
  auto lock = db.lock();
  Connection& connection = lock.connection();
  MU_CHECK(require_transcript(connection, transcript_id));
  return write_segments(connection, [&]() -> Status {
    MU_TRY(Savepoint savepoint, Savepoint::begin(connection, "history_delete_segment"));
    MU_TRY(Statement remove, connection.prepare("DELETE FROM segments WHERE transcript_id = ?1 AND start_ms = ?2"));
    remove.bind(1, transcript_id).bind(2, start_ms);
    MU_CHECK(remove.run());
    // Positions close up in their previous order; the row id breaks ties between equal positions.
    MU_TRY(Statement renumber,
           connection.prepare("UPDATE segments SET idx = numbered.position FROM "
                              "(SELECT id, ROW_NUMBER() OVER (ORDER BY idx, id) - 1 AS position "
                              "FROM segments WHERE transcript_id = ?1) AS numbered "
                              "WHERE segments.id = numbered.id AND segments.idx <> numbered.position"));
    // Only rows whose position changes are written. If positions 0, 1, 2, 3 lose 1, the rows at 2
    // and 3 become 1 and 2, and the row at 0 is left alone.
    renumber.bind(1, transcript_id);
    MU_CHECK(renumber.run());
    MU_CHECK(recompute_transcript_stats(connection, transcript_id));
    return savepoint.commit();
  });
}

Status shift_transcript_timestamps(HistoryDb& db, std::string_view transcript_id, std::int64_t offset_ms) {
  auto lock = db.lock();
  Connection& connection = lock.connection();
  MU_CHECK(require_transcript(connection, transcript_id));
  if (offset_ms == 0) return {};
  // The whole range is checked before the first write, so a refused shift leaves each row as it
  // was.
  MU_TRY(const TimeRange range, time_range(connection, transcript_id));
  MU_CHECK(check_shift(range, offset_ms));
  MU_TRY(Savepoint savepoint, Savepoint::begin(connection, "history_shift_transcript_timestamps"));
  // Starts and ends move by the same amount, so lengths, gaps and order stay the same and no
  // neighbour check is needed.
  MU_TRY(Statement update, connection.prepare("UPDATE segments SET start_ms = start_ms + ?2, "
                                              "end_ms = end_ms + ?2, edited = 1 WHERE transcript_id = ?1"));
  update.bind(1, transcript_id).bind(2, offset_ms);
  MU_CHECK(update.run());
  MU_CHECK(recompute_transcript_stats(connection, transcript_id));
  return savepoint.commit();
}

}  // namespace history
