/*
 * Saves, lists, reads, renames and deletes whole transcripts, and works out the word count and
 * duration kept in their summary rows. Saving and recomputing run on a connection the caller
 * passes in, as steps of a larger change; the others take the library's lock themselves. Writes
 * that touch segment rows go through write_segments with a savepoint inside, so that a second run
 * without the search index starts clean. Both readers of summaries share one column list, which
 * fixes the order in which a row is unpacked.
 */
#include "history/transcripts.h"

#include "common/clock.h"
#include "common/files.h"
#include "common/unicode.h"
#include "history/library_files.h"
#include "history/lookups.h"
#include "history/search_index.h"
#include "history/segment_rows.h"
#include "history/text_limits.h"

namespace history {

using common::fail;
using common::Result;
using common::Status;
using common::sqlite::Savepoint;
using common::sqlite::Statement;

namespace {

// The summary columns in the order read_summary expects them.
constexpr std::string_view kSummaryColumns =
    "id, file_name, file_path, model, language, duration_ms, word_count, created_at, source_type, source_url";

// Columns are read by number, so this must change together with kSummaryColumns. A query may add
// columns only after these ten, as get_transcript does.
TranscriptSummary read_summary(const Statement& row) {
  return TranscriptSummary{
      .id = row.column_text(0),
      .file_name = row.column_text(1),
      .file_path = row.column_text(2),
      .model = row.column_text(3),
      .language = row.column_text(4),
      .duration_ms = row.column_int64(5),
      .word_count = row.column_int64(6),
      .created_at = row.column_int64(7),
      .source_type = row.column_text(8),
      .source_url = row.column_optional_text(9),
  };
}

// Gives the count stored at saving; a later edit replaces it with the one
// recompute_transcript_stats takes in SQL.
std::int64_t count_words_of(std::span<const common::Segment> segments) {
  std::int64_t words = 0;
  for (const auto& segment : segments) words += static_cast<std::int64_t>(common::count_words(segment.text));
  return words;
}

// The order by idx makes a segment's place in the result equal to its idx, as long as the stored
// positions run 0, 1, 2 without gaps.
Result<std::vector<common::Segment>> read_segments(Connection& connection, std::string_view transcript_id) {
  MU_TRY(Statement query, connection.prepare("SELECT start_ms, end_ms, text, speaker_id FROM segments "
                                             "WHERE transcript_id = ?1 ORDER BY idx"));
  query.bind(1, transcript_id);
  std::vector<common::Segment> segments;
  while (true) {
    MU_TRY(const bool has_row, query.step());
    if (!has_row) return segments;
    segments.push_back(
        {query.column_int64(0), query.column_int64(1), query.column_text(2), query.column_optional_int64(3)});
  }
}

Result<std::vector<Speaker>> read_speakers(Connection& connection, std::string_view transcript_id) {
  MU_TRY(Statement query,
         connection.prepare("SELECT id, name, color FROM speakers WHERE transcript_id = ?1 ORDER BY id"));
  query.bind(1, transcript_id);
  std::vector<Speaker> speakers;
  while (true) {
    MU_TRY(const bool has_row, query.step());
    if (!has_row) return speakers;
    speakers.push_back({query.column_int64(0), query.column_text(1), query.column_text(2)});
  }
}

}  // namespace

// Takes no lock: the caller holds it and may go on to apply_auto_speakers under the same one.
Status save_transcript(Connection& connection, const NewTranscript& transcript) {
  // Taken outside the lambda, so a second run by write_segments stores the same time.
  const auto created_at = static_cast<std::int64_t>(common::now_unix_secs());
  const std::span<const common::Segment> segments = transcript.segments;
  // The end of the last segment in the list, or 0 for an empty one, so the list is expected in
  // time order. recompute_transcript_stats takes the latest end of all instead.
  const std::int64_t duration_ms = segments.empty() ? 0 : segments.back().end_ms;

  return write_segments(connection, [&]() -> Status {
    MU_TRY(Savepoint savepoint, Savepoint::begin(connection, "history_save_transcript"));
    MU_CHECK(insert_transcript_row(connection, {.id = transcript.id,
                                                .file_path = transcript.file_path,
                                                .file_name = transcript.file_name,
                                                .model = transcript.model,
                                                .language = transcript.language,
                                                .initial_prompt = transcript.initial_prompt,
                                                .duration_ms = duration_ms,
                                                .word_count = count_words_of(segments),
                                                .created_at = created_at,
                                                .source_type = common::source_type_name(transcript.source_type),
                                                .source_url = transcript.source_url}));
    // The default options store no speaker ids and leave the edited mark off. Speakers are linked
    // afterwards, once they have rows and ids of their own.
    MU_CHECK(insert_segments(connection, transcript.id, segments, {}));
    return savepoint.commit();
  });
}

// Derives both figures afresh from the stored segments, so it must run after the segment change
// and inside the same savepoint. Words are the spaces left after trimming, plus one: " a b "
// becomes "a b", 3 characters less 2 without the space, plus 1, so 2 words. A text of spaces alone
// counts 0, and a transcript with no segments gets 0 for both.
Status recompute_transcript_stats(Connection& connection, std::string_view transcript_id) {
  // trim() and replace() here see only U+0020, and every space counts, so "a  b" has 3 words.
  MU_TRY(Statement update,
         connection.prepare("UPDATE transcripts SET "
                            "word_count = (SELECT COALESCE(SUM(CASE WHEN trim(text) = '' THEN 0 "
                            "ELSE length(trim(text)) - length(replace(trim(text), ' ', '')) + 1 END), 0) "
                            "FROM segments WHERE transcript_id = ?1), "
                            "duration_ms = (SELECT COALESCE(MAX(end_ms), 0) FROM segments WHERE transcript_id = ?1) "
                            "WHERE id = ?1"));
  update.bind(1, transcript_id);
  return update.run();
}

Result<std::vector<TranscriptSummary>> list_transcripts(HistoryDb& db) {
  auto lock = db.lock();
  // Newest first. Times are stored in seconds, and transcripts saved within the same second come
  // in no fixed order.
  MU_TRY(Statement query, lock.connection().prepare("SELECT " + std::string(kSummaryColumns) +
                                                    " FROM transcripts ORDER BY created_at DESC"));
  std::vector<TranscriptSummary> summaries;
  while (true) {
    MU_TRY(const bool has_row, query.step());
    if (!has_row) return summaries;
    summaries.push_back(read_summary(query));
  }
}

// The summary, segments and speakers are read under one lock, so no edit through the library can
// fall between them.
Result<TranscriptDetail> get_transcript(HistoryDb& db, std::string_view id) {
  auto lock = db.lock();
  Connection& connection = lock.connection();
  MU_TRY(Statement query, connection.prepare("SELECT " + std::string(kSummaryColumns) +
                                             ", initial_prompt FROM transcripts WHERE id = ?1"));
  query.bind(1, id);
  MU_TRY(const bool found, query.step());
  if (!found) return fail(kTranscriptNotFound);

  TranscriptDetail detail;
  detail.summary = read_summary(query);
  // The shared list fills columns 0 to 9, so the prompt added after it is column 10.
  detail.initial_prompt = query.column_optional_text(10);
  MU_TRY(detail.segments, read_segments(connection, id));
  MU_TRY(detail.speakers, read_speakers(connection, id));
  return detail;
}

// Changes only the name shown in the library; the stored file_path stays as it is. Spaces around
// the name are cut before the checks, so they do not count towards the limit, and a name of
// nothing but spaces is refused as empty.
Status rename_transcript(HistoryDb& db, std::string_view transcript_id, std::string_view file_name) {
  const std::string_view trimmed = common::trim_unicode(file_name);
  if (trimmed.empty()) return fail("name cannot be empty");
  MU_CHECK(check_length(trimmed, kMaxNameCharacters, "name"));
  auto lock = db.lock();
  MU_CHECK(require_transcript(lock.connection(), transcript_id));
  MU_TRY(Statement update, lock.connection().prepare("UPDATE transcripts SET file_name = ?2 WHERE id = ?1"));
  // `trimmed` is a view into the caller's `file_name`, not a copy, so that text has to live until
  // the update has run.
  update.bind(1, transcript_id).bind(2, trimmed);
  return update.run();
}

Status delete_transcript(HistoryDb& db, std::string_view id, const std::filesystem::path& imports_folder) {
  auto lock = db.lock();
  Connection& connection = lock.connection();
  MU_CHECK(require_transcript(connection, id));
  // Asked before the delete, while the transcript's row and its file path can still be read. A
  // failure here ends the call with nothing deleted.
  MU_TRY(const auto own_media, media_to_remove_with(connection, id, imports_folder));
  // A failed delete returns from here, so the media file is removed only after the rows are gone
  // for good. In the other order, a failure could leave a transcript whose file no longer exists.
  MU_CHECK(write_segments(connection, [&]() -> Status {
    MU_TRY(Savepoint savepoint, Savepoint::begin(connection, "history_delete_transcript"));
    MU_TRY(Statement delete_segments, connection.prepare("DELETE FROM segments WHERE transcript_id = ?1"));
    delete_segments.bind(1, id);
    MU_CHECK(delete_segments.run());
    // The speakers go with the row, by the foreign key's cascade.
    MU_TRY(Statement delete_row, connection.prepare("DELETE FROM transcripts WHERE id = ?1"));
    delete_row.bind(1, id);
    MU_CHECK(delete_row.run());
    return savepoint.commit();
  }));
  // Once the library no longer names it. A file that cannot be removed only takes space.
  if (own_media) common::remove_quietly(*own_media);
  return {};
}

}  // namespace history
