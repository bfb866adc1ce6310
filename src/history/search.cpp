#include "history/search.h"

#include <cmath>
#include <unordered_set>

#include "common/unicode.h"
#include "history/search_index.h"

namespace history {

using common::Result;
using common::sqlite::Statement;

namespace {

constexpr const char* kCheckSegment = "SELECT transcript_id FROM segments WHERE id = ?1 AND text LIKE ?2 ESCAPE '\\'";

// The transcripts of the candidate segments whose text matches the pattern.
Result<std::vector<std::string>> check_each_candidate(Connection& connection,
                                                      const std::vector<std::int64_t>& candidates,
                                                      const std::string& pattern) {
  MU_TRY(Statement check, connection.prepare(kCheckSegment));
  check.bind(2, std::string_view(pattern));
  std::unordered_set<std::string> seen;
  std::vector<std::string> ids;
  for (const std::int64_t candidate : candidates) {
    check.bind(1, candidate);
    MU_TRY(const bool matches, check.step());
    if (matches) {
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

// Checking a candidate costs about as much as reading five segments in the scan. The scan costs
// about six segment reads per transcript, plus the reads before its first match: on average the
// library's segments over the query's matches. For T transcripts, N segments and S candidates the
// two meet where 4.6 S^2 = 6 T S + T N. The largest row ids stand in for the counts: an estimate
// that only moves the choice, never a result.
std::size_t candidate_limit(Connection& connection, const Settings& settings) {
  if (settings.search_candidate_limit != Settings::kCandidateLimitFromSize) return settings.search_candidate_limit;
  auto sizes = connection.prepare(
      "SELECT (SELECT COALESCE(MAX(rowid), 0) FROM transcripts), (SELECT COALESCE(MAX(id), 0) FROM segments)");
  if (!sizes) return 0;
  const auto has_row = sizes->step();
  if (!has_row || !*has_row) return 0;
  const auto transcripts = static_cast<double>(sizes->column_int64(0));
  const auto segments = static_cast<double>(sizes->column_int64(1));
  const double limit =
      (6 * transcripts + std::sqrt(36 * transcripts * transcripts + 18.4 * transcripts * segments)) / 9.2;
  return static_cast<std::size_t>(limit);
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
  const std::string pattern = "%" + escape_like(trimmed) + "%";

  auto lock = db.lock();
  Connection& connection = lock.connection();
  // Asked before the read transaction: an index SQLite cannot open leaves the transaction it failed
  // in unable to end.
  const auto candidates = search_index_candidates(connection, trimmed, candidate_limit(connection, db.settings()));
  // One read transaction for the many small reads below, instead of taking the file lock for each.
  MU_TRY(common::sqlite::Savepoint reading, common::sqlite::Savepoint::begin(connection, "history_search"));
  auto ids =
      candidates ? check_each_candidate(connection, *candidates, pattern) : scan_transcripts(connection, pattern);
  MU_CHECK(reading.commit());
  return ids;
}

}  // namespace history
