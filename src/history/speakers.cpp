/*
 * Keeps the speakers of a transcript and the link from each segment to its speaker. The edits made
 * one at a time take the library's lock themselves and check that the speaker, segment or
 * transcript exists before they write. The replacement by detected speakers runs on a connection
 * whose lock the caller already holds. Changes of more than one statement sit in a savepoint.
 * Neither texts nor times change here, so the transcript's figures need no recount and the edited
 * mark stays as it is.
 */
#include "history/speakers.h"

#include "common/clock.h"
#include "history/lookups.h"
#include "history/text_limits.h"

namespace history {

using common::Result;
using common::Status;
using common::sqlite::Savepoint;
using common::sqlite::Statement;

namespace {

// The remainder keeps any position inside the palette: position 7 gives the last colour, 8 the
// first again and 9 the second.
const char* palette_colour(std::size_t position) { return kSpeakerPalette[position % kSpeakerPalette.size()]; }

std::int64_t now_secs() { return static_cast<std::int64_t>(common::now_unix_secs()); }

// The transcript's current number of speakers; 0 when it cannot be read, which only shifts the
// colour.
std::size_t speaker_count(Connection& connection, std::string_view transcript_id) {
  auto query = connection.prepare("SELECT COUNT(*) FROM speakers WHERE transcript_id = ?1");
  if (!query) return 0;
  query->bind(1, transcript_id);
  const auto has_row = query->step();
  if (!has_row || !*has_row) return 0;
  return static_cast<std::size_t>(query->column_int64(0));
}

// Does not check the transcript; the callers answer for that. The new id is the connection's last
// inserted row id, so it must be read before anything else is inserted on this connection.
Result<std::int64_t> insert_speaker(Connection& connection, std::string_view transcript_id, std::string_view name,
                                    const char* colour, std::int64_t created_at) {
  MU_TRY(Statement insert, connection.prepare("INSERT INTO speakers (transcript_id, name, color, created_at) "
                                              "VALUES (?1, ?2, ?3, ?4)"));
  insert.bind(1, transcript_id).bind(2, name).bind(3, std::string_view(colour)).bind(4, created_at);
  MU_CHECK(insert.run());
  return connection.last_insert_rowid();
}

// For statements whose one parameter, ?1, is the transcript id.
Status run_for_transcript(Connection& connection, std::string_view sql, std::string_view transcript_id) {
  MU_TRY(Statement statement, connection.prepare(sql));
  statement.bind(1, transcript_id);
  return statement.run();
}

// Writes a value for each listed position, also when it is none. With two names and the
// assignments 0, none, 5, the first segment gets the speaker of label 0 and the other two get
// NULL, since label 5 has no entry in the map.
Status assign_labels(Connection& connection, std::string_view transcript_id,
                     const std::vector<std::optional<std::size_t>>& assignments,
                     const std::map<std::size_t, std::int64_t>& speaker_of_label) {
  MU_TRY(Statement update,
         connection.prepare("UPDATE segments SET speaker_id = ?3 WHERE transcript_id = ?1 AND idx = ?2"));
  // Bound once for the whole loop: a reset in SQLite keeps the bound values, and only ?2 and ?3
  // change.
  update.bind(1, transcript_id);
  for (std::size_t idx = 0; idx < assignments.size(); ++idx) {
    std::optional<std::int64_t> speaker;
    if (assignments[idx]) {
      if (const auto found = speaker_of_label.find(*assignments[idx]); found != speaker_of_label.end()) {
        speaker = found->second;
      }
    }
    update.bind(2, static_cast<std::int64_t>(idx)).bind(3, speaker);
    // An update that matches no row still succeeds, so a position past the last segment does no
    // harm.
    MU_CHECK(update.run());
    update.reset();
  }
  return {};
}

}  // namespace

Result<Speaker> create_speaker(HistoryDb& db, std::string_view transcript_id, std::string_view name) {
  MU_CHECK(check_length(name, kMaxNameCharacters, "speaker name"));
  auto lock = db.lock();
  Connection& connection = lock.connection();
  MU_CHECK(require_transcript(connection, transcript_id));
  // Counted before the insert, so the first speaker gets colour 0 and a transcript with three
  // speakers gives the next one colour 3. The lock covers both the count and the insert, so two
  // calls cannot read the same count.
  const char* colour = palette_colour(speaker_count(connection, transcript_id));
  MU_TRY(const std::int64_t id, insert_speaker(connection, transcript_id, name, colour, now_secs()));
  return Speaker{id, std::string(name), colour};
}

Status rename_speaker(HistoryDb& db, std::string_view transcript_id, std::int64_t speaker_id, std::string_view name) {
  MU_CHECK(check_length(name, kMaxNameCharacters, "speaker name"));
  auto lock = db.lock();
  // The check is what reports an unknown speaker: the update alone would match no row and still
  // succeed.
  MU_CHECK(require_speaker(lock.connection(), transcript_id, speaker_id));
  MU_TRY(Statement update,
         lock.connection().prepare("UPDATE speakers SET name = ?3 WHERE transcript_id = ?1 AND id = ?2"));
  update.bind(1, transcript_id).bind(2, speaker_id).bind(3, name);
  return update.run();
}

Status delete_speaker(HistoryDb& db, std::string_view transcript_id, std::int64_t speaker_id) {
  auto lock = db.lock();
  Connection& connection = lock.connection();
  MU_CHECK(require_speaker(connection, transcript_id, speaker_id));
  // All or nothing: a speaker never stays listed with its segments taken away.
  MU_TRY(Savepoint savepoint, Savepoint::begin(connection, "history_delete_speaker"));
  // The segments let go of the speaker before its row is removed, so none of them names a row that
  // is already gone.
  MU_TRY(Statement clear,
         connection.prepare("UPDATE segments SET speaker_id = NULL WHERE transcript_id = ?1 AND speaker_id = ?2"));
  clear.bind(1, transcript_id).bind(2, speaker_id);
  MU_CHECK(clear.run());
  MU_TRY(Statement remove, connection.prepare("DELETE FROM speakers WHERE transcript_id = ?1 AND id = ?2"));
  remove.bind(1, transcript_id).bind(2, speaker_id);
  MU_CHECK(remove.run());
  return savepoint.commit();
}

Status assign_segment_speaker(HistoryDb& db, std::string_view transcript_id, std::int64_t idx,
                              std::optional<std::int64_t> speaker_id) {
  auto lock = db.lock();
  Connection& connection = lock.connection();
  MU_CHECK(require_segment(connection, transcript_id, idx));
  // A segment only ever points at a speaker of its own transcript.
  if (speaker_id) MU_CHECK(require_speaker(connection, transcript_id, *speaker_id));
  MU_TRY(Statement update,
         connection.prepare("UPDATE segments SET speaker_id = ?3 WHERE transcript_id = ?1 AND idx = ?2"));
  // An empty speaker_id skips the speaker check and is stored as NULL, which takes the speaker off
  // the segment.
  update.bind(1, transcript_id).bind(2, idx).bind(3, speaker_id);
  return update.run();
}

// Clears the old speakers and links, inserts one speaker per name, then links the segments by
// label. The map built during the inserts turns the detector's labels into row ids for the last
// step and for the caller.
Result<std::map<std::size_t, std::int64_t>> apply_auto_speakers(
    Connection& connection, std::string_view transcript_id, const std::vector<std::string>& names,
    const std::vector<std::optional<std::size_t>>& assignments) {
  std::map<std::size_t, std::int64_t> speaker_of_label;
  // Returns before anything is deleted, so a detection that found nothing leaves the existing
  // speakers in place.
  if (names.empty() || assignments.empty()) return speaker_of_label;

  MU_TRY(Savepoint savepoint, Savepoint::begin(connection, "history_apply_auto_speakers"));
  MU_CHECK(run_for_transcript(connection, "DELETE FROM speakers WHERE transcript_id = ?1", transcript_id));
  // assign_labels reaches only the positions in `assignments`. Without this step a segment after
  // them could keep the id of a speaker that was just removed.
  MU_CHECK(
      run_for_transcript(connection, "UPDATE segments SET speaker_id = NULL WHERE transcript_id = ?1", transcript_id));
  const std::int64_t created_at = now_secs();
  for (std::size_t label = 0; label < names.size(); ++label) {
    // The label itself picks the colour, not a count in the table, so label 0 starts the palette
    // whatever the transcript had before.
    MU_TRY(speaker_of_label[label],
           insert_speaker(connection, transcript_id, names[label], palette_colour(label), created_at));
  }
  MU_CHECK(assign_labels(connection, transcript_id, assignments, speaker_of_label));
  // The ids are handed out only after the commit, so the caller never gets the id of a speaker
  // that was not kept.
  MU_CHECK(savepoint.commit());
  return speaker_of_label;
}

}  // namespace history
