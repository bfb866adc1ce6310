#include "history/search_index.h"

#include <set>
#include <string>

#include "common/unicode.h"

namespace history {

using common::sqlite::Connection;
using common::sqlite::Savepoint;
using common::sqlite::Statement;

namespace {

// detail=none keeps only row ids per trigram: a third of the size of a full index, and enough,
// because every candidate is checked against its text anyway. Merging index segments in larger
// batches (automerge 8 instead of 4) halves the index work of saving a long transcript.
constexpr const char* kCreateIndex = R"sql(
CREATE VIRTUAL TABLE segments_fts USING fts5(
  text, content='segments', content_rowid='id', tokenize='trigram', detail='none', columnsize=0);
CREATE TRIGGER segments_fts_insert AFTER INSERT ON segments BEGIN
  INSERT INTO segments_fts(rowid, text) VALUES (new.id, new.text);
END;
CREATE TRIGGER segments_fts_delete AFTER DELETE ON segments BEGIN
  INSERT INTO segments_fts(segments_fts, rowid, text) VALUES ('delete', old.id, old.text);
END;
CREATE TRIGGER segments_fts_update AFTER UPDATE OF text ON segments BEGIN
  INSERT INTO segments_fts(segments_fts, rowid, text) VALUES ('delete', old.id, old.text);
  INSERT INTO segments_fts(rowid, text) VALUES (new.id, new.text);
END;
INSERT INTO segments_fts(segments_fts, rank) VALUES ('automerge', 8);
INSERT INTO segments_fts(segments_fts) VALUES ('rebuild');
)sql";

constexpr const char* kDropIndex = R"sql(
DROP TRIGGER IF EXISTS segments_fts_insert;
DROP TRIGGER IF EXISTS segments_fts_delete;
DROP TRIGGER IF EXISTS segments_fts_update;
DROP TABLE IF EXISTS segments_fts;
)sql";

// The index table and its three triggers all exist.
common::Result<bool> index_complete(Connection& connection) {
  MU_TRY(Statement query, connection.prepare(
                              "SELECT COUNT(*) FROM sqlite_master WHERE (type = 'table' AND name = 'segments_fts') "
                              "OR (type = 'trigger' AND name IN "
                              "('segments_fts_insert', 'segments_fts_delete', 'segments_fts_update'))"));
  MU_TRY(const bool has_row, query.step());
  return has_row && query.column_int64(0) == 4;
}

// The query's three-character pieces, or nothing when it is too short or the index might read its
// bytes differently from LIKE (invalid UTF-8, NUL).
std::optional<std::vector<std::string_view>> trigrams(std::string_view query) {
  std::vector<std::size_t> starts;
  for (std::size_t pos = 0; pos < query.size();) {
    std::size_t length = 0;
    const char32_t code_point = common::decode_utf8(query, pos, length);
    if (code_point == 0 || (code_point == 0xFFFD && query.substr(pos, length) != "\xEF\xBF\xBD")) return std::nullopt;
    starts.push_back(pos);
    pos += length;
  }
  if (starts.size() < 3) return std::nullopt;
  starts.push_back(query.size());
  std::vector<std::string_view> pieces;
  for (std::size_t i = 0; i + 3 < starts.size(); ++i) pieces.push_back(query.substr(starts[i], starts[i + 3] - starts[i]));
  return pieces;
}

// "a" AND "b" ... of distinct pieces, each quoted so that nothing in it is query syntax. A few dozen
// pieces narrow as well as all of them.
std::string match_expression(const std::vector<std::string_view>& pieces) {
  constexpr std::size_t kMaxPieces = 32;
  std::set<std::string_view> seen;
  std::string expression;
  for (const auto piece : pieces) {
    if (seen.size() == kMaxPieces) break;
    if (!seen.insert(piece).second) continue;
    if (!expression.empty()) expression += " AND ";
    expression += '"';
    for (const char c : piece) {
      if (c == '"') expression += '"';
      expression += c;
    }
    expression += '"';
  }
  return expression;
}

}  // namespace

common::Status ensure_search_index(Connection& connection) {
  MU_TRY(const bool complete, index_complete(connection));
  if (complete) return {};
  MU_TRY(Savepoint savepoint, Savepoint::begin(connection, "history_search_index"));
  MU_CHECK(connection.execute(kDropIndex));
  MU_CHECK(connection.execute(kCreateIndex));
  return savepoint.commit();
}

std::optional<std::vector<std::int64_t>> search_index_candidates(Connection& connection, std::string_view query,
                                                                 std::size_t limit) {
  const auto pieces = trigrams(query);
  if (!pieces) return std::nullopt;
  auto select = connection.prepare("SELECT rowid FROM segments_fts WHERE segments_fts MATCH ?1 LIMIT ?2");
  if (!select) return std::nullopt;
  select->bind(1, std::string_view(match_expression(*pieces))).bind(2, static_cast<std::int64_t>(limit) + 1);
  std::vector<std::int64_t> candidates;
  while (true) {
    const auto has_row = select->step();
    if (!has_row) return std::nullopt;
    if (!*has_row) break;
    candidates.push_back(select->column_int64(0));
  }
  if (candidates.size() > limit) return std::nullopt;
  return candidates;
}

}  // namespace history
