/*
 * Each check runs a query for one matching row and turns its absence into the fixed text for that
 * kind of record. The segment and speaker checks go through the transcript check first, and a
 * database error is passed on with its own text.
 */
#include "history/lookups.h"

namespace history {

using common::fail;
using common::Result;
using common::Status;
using common::sqlite::Statement;

namespace {

// `missing` when the bound query finds no row.
Status require_row(Result<Statement>& query, const char* missing) {
  // Takes the prepare result unopened, so callers bind only on success and leave a failed prepare
  // to be reported here.
  if (!query) return fail(query.error());
  MU_TRY(const bool found, query->step());
  if (!found) return fail(missing);
  return {};
}

}  // namespace

Status require_transcript(Connection& connection, std::string_view transcript_id) {
  auto query = connection.prepare("SELECT 1 FROM transcripts WHERE id = ?1");
  if (query) query->bind(1, transcript_id);
  return require_row(query, kTranscriptNotFound);
}

Status require_segment(Connection& connection, std::string_view transcript_id, std::int64_t idx) {
  MU_CHECK(require_transcript(connection, transcript_id));
  auto query = connection.prepare("SELECT 1 FROM segments WHERE transcript_id = ?1 AND idx = ?2");
  if (query) query->bind(1, transcript_id).bind(2, idx);
  return require_row(query, kSegmentNotFound);
}

Status require_speaker(Connection& connection, std::string_view transcript_id, std::int64_t speaker_id) {
  MU_CHECK(require_transcript(connection, transcript_id));
  // Matching both columns rejects another transcript's speaker: if speaker 7 belongs to A, asking
  // for it under B gives kSpeakerNotFound.
  auto query = connection.prepare("SELECT 1 FROM speakers WHERE transcript_id = ?1 AND id = ?2");
  if (query) query->bind(1, transcript_id).bind(2, speaker_id);
  return require_row(query, kSpeakerNotFound);
}

}  // namespace history
