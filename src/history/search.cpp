#include "history/search.h"

#include "common/unicode.h"

namespace history {

using common::Result;
using common::sqlite::Statement;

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
  std::vector<std::string> ids;
  if (trimmed.empty()) return ids;
  const std::string pattern = "%" + escape_like(trimmed) + "%";

  auto lock = db.lock();
  MU_TRY(Statement select, lock.connection().prepare(
                               "SELECT DISTINCT transcript_id FROM segments WHERE text LIKE ?1 ESCAPE '\\'"));
  select.bind(1, std::string_view(pattern));
  while (true) {
    MU_TRY(const bool has_row, select.step());
    if (!has_row) return ids;
    ids.push_back(select.column_text(0));
  }
}

}  // namespace history
