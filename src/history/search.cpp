#include "history/search.h"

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
  const auto candidates = search_index_candidates(connection, trimmed, db.settings().search_candidate_limit);
  // One read transaction for the many small reads below, instead of taking the file lock for each.
  MU_TRY(common::sqlite::Savepoint reading, common::sqlite::Savepoint::begin(connection, "history_search"));
  auto ids =
      candidates ? check_each_candidate(connection, *candidates, pattern) : scan_transcripts(connection, pattern);
  MU_CHECK(reading.commit());
  return ids;
}

}  // namespace history
