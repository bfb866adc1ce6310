#include "history/search.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_set>

#include "common/log.h"
#include "common/unicode.h"
#include "history/search_index.h"
#include "history/text_limits.h"

namespace history {

using common::Result;
using common::sqlite::Statement;

namespace {

constexpr const char* kCheckSegment = "SELECT transcript_id FROM segments WHERE id = ?1 AND text LIKE ?2 ESCAPE '\\'";

// The transcripts of the candidate segments whose text matches the pattern, and the proven ones
// (keys, ascending), which need no check. The candidates come grouped by transcript, so the rest of
// a transcript's group is passed over once one matched.
Result<std::vector<std::string>> check_candidates(Connection& connection, const std::vector<std::int64_t>& candidates,
                                                  const std::string& pattern, const std::vector<std::int64_t>& proven) {
  MU_TRY(Statement check, connection.prepare(kCheckSegment));
  check.bind(2, std::string_view(pattern));
  MU_TRY(std::vector<std::string> ids, transcripts_of_keys(connection, proven));
  std::unordered_set<std::string> seen(ids.begin(), ids.end());
  std::optional<std::int64_t> matched_key;
  for (const std::int64_t rowid : candidates) {
    const IndexedSegment candidate = indexed_segment(rowid);
    if (candidate.transcript_key == matched_key) continue;
    if (std::binary_search(proven.begin(), proven.end(), candidate.transcript_key)) continue;
    check.bind(1, candidate.segment_id);
    MU_TRY(const bool matches, check.step());
    if (matches) {
      matched_key = candidate.transcript_key;
      std::string id = check.column_text(0);
      if (seen.insert(id).second) ids.push_back(std::move(id));
    }
    check.reset();
  }
  return ids;
}

// Every transcript's texts, each scan stopping at the transcript's first match.
Result<std::vector<std::string>> scan_transcripts(Connection& connection, const std::string& pattern) {
  MU_TRY(Statement select,
         connection.prepare("SELECT id FROM transcripts WHERE EXISTS (SELECT 1 FROM segments "
                            "WHERE segments.transcript_id = transcripts.id AND text LIKE ?1 ESCAPE '\\')"));
  select.bind(1, std::string_view(pattern));
  std::vector<std::string> ids;
  while (true) {
    MU_TRY(const bool has_row, select.step());
    if (!has_row) return ids;
    ids.push_back(select.column_text(0));
  }
}

// The proven transcripts (keys, ascending) and those of the others whose texts match the pattern,
// each checked until its first match.
Result<std::vector<std::string>> check_unproven(Connection& connection, const std::vector<KeyedTranscript>& keyed,
                                                const std::vector<std::int64_t>& proven, const std::string& pattern) {
  MU_TRY(Statement check, connection.prepare("SELECT EXISTS (SELECT 1 FROM segments WHERE transcript_id = ?1 "
                                             "AND text LIKE ?2 ESCAPE '\\')"));
  check.bind(2, std::string_view(pattern));
  std::vector<std::string> ids;
  for (const auto& transcript : keyed) {
    if (std::binary_search(proven.begin(), proven.end(), transcript.key)) {
      ids.push_back(transcript.id);
      continue;
    }
    check.bind(1, std::string_view(transcript.id));
    MU_TRY(const bool has_row, check.step());
    if (has_row && check.column_int64(0) != 0) ids.push_back(transcript.id);
    check.reset();
  }
  return ids;
}

// Whether the transcripts without proof are few enough to check one by one (see Settings). Counted
// from the transcripts, not from the index's keys, which also stay for deleted ones (checking those
// is quick: they have no texts).
bool few_unproven(Connection& connection, const Settings& settings, std::size_t proven) {
  auto count = connection.prepare("SELECT COUNT(*) FROM transcripts");
  if (!count || !count->step().value_or(false)) return false;
  const auto transcripts = static_cast<std::size_t>(std::max<std::int64_t>(count->column_int64(0), 0));
  const std::size_t unproven = transcripts > proven ? transcripts - proven : 0;
  const std::size_t limit = settings.search_unproven_limit == Settings::kUnprovenLimitFromSize
                                ? transcripts / 40
                                : settings.search_unproven_limit;
  return unproven <= limit;
}

// In the time of one segment read of the scan, the index gives about three candidates, and checking
// a candidate takes about 4.6 reads; a search checks one candidate per transcript with a match
// (more when some fail). The scan takes about six reads per transcript, plus the reads before its
// first match: on average the library's segments over the matches. For T transcripts, N segments
// and S candidates the two meet where 0.3 S + 4.6 min(S, T) = 6 T + T N / S. The largest row ids
// stand in for the counts: an estimate that only moves the choice, never a result.
std::size_t candidate_limit(Connection& connection, const Settings& settings) {
  if (settings.search_candidate_limit != Settings::kCandidateLimitFromSize) return settings.search_candidate_limit;
  auto sizes = connection.prepare(
      "SELECT (SELECT COALESCE(MAX(rowid), 0) FROM transcripts), (SELECT COALESCE(MAX(id), 0) FROM segments)");
  if (!sizes) return 0;
  const auto has_row = sizes->step();
  if (!has_row || !*has_row) return 0;
  const auto t = static_cast<double>(sizes->column_int64(0));
  const auto n = static_cast<double>(sizes->column_int64(1));
  const double many = (1.4 * t + std::sqrt(1.96 * t * t + 1.2 * t * n)) / 0.6;  // where S >= T
  const double few = (6 * t + std::sqrt(36 * t * t + 19.6 * t * n)) / 9.8;      // where S < T
  return static_cast<std::size_t>(many >= t ? many : few);
}

// What the indexes tell of a query: the transcripts proven by the word index, and then either every
// keyed transcript (when the unproven ones are few enough to check one by one) or the trigram
// index's candidates; nothing of it when the indexes are not whole, and search scans the texts.
struct Narrowed {
  std::optional<std::vector<std::int64_t>> proven;
  std::optional<std::vector<KeyedTranscript>> keyed;
  std::optional<std::vector<std::int64_t>> candidates;
};

// Asked before the search's read transaction: an index SQLite cannot open leaves the transaction
// it failed in unable to end.
Narrowed narrow(Connection& connection, const Settings& settings, std::string_view query) {
  const auto index = WholeIndex::look(connection);
  if (!index) return {};
  // The words of what was saved or edited since the last search go in first: a save does not wait
  // for them. A failure leaves them queued and those transcripts searched by their texts.
  if (auto words = index_pending_words(connection, *index); !words)
    common::log("history", "word index not updated: " + words.error());
  Narrowed narrowed;
  narrowed.proven = transcripts_with_word(connection, *index, query);
  if (narrowed.proven && few_unproven(connection, settings, narrowed.proven->size()))
    narrowed.keyed = keyed_transcripts(connection, *index);
  if (!narrowed.keyed)
    narrowed.candidates = search_index_candidates(connection, *index, query, candidate_limit(connection, settings));
  return narrowed;
}

}  // namespace

std::string escape_like(std::string_view query) {
  std::string escaped;
  escaped.reserve(query.size() + 8);
  for (const char c : query) {
    if (c == '\\' || c == '%' || c == '_') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

Result<std::vector<std::string>> search_transcripts(HistoryDb& db, std::string_view query) {
  const std::string_view trimmed = common::trim_unicode(query);
  if (trimmed.empty()) return std::vector<std::string>{};
  MU_CHECK(check_length(trimmed, kMaxSearchCharacters, "search text"));
  const std::string pattern = "%" + escape_like(trimmed) + "%";

  auto lock = db.lock();
  Connection& connection = lock.connection();
  const Narrowed narrowed = narrow(connection, db.settings(), trimmed);
  // One read transaction for the many small reads below, instead of taking the file lock for each.
  MU_TRY(common::sqlite::Savepoint reading, common::sqlite::Savepoint::begin(connection, "history_search"));
  const auto& [proven, keyed, candidates] = narrowed;
  auto ids = keyed ? check_unproven(connection, *keyed, *proven, pattern)
             : candidates
                 ? check_candidates(connection, *candidates, pattern, proven.value_or(std::vector<std::int64_t>{}))
                 : scan_transcripts(connection, pattern);
  MU_CHECK(reading.commit());
  return ids;
}

}  // namespace history
