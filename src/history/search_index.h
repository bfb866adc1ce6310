#pragma once
// A trigram index over segment texts that narrows a search to the segments that may contain the
// query, so a search need not read every text of a large library. The index only proposes; the
// search's own LIKE rule still decides every match.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "common/sqlite.h"

namespace history {

// Creates the index and the triggers that keep it in step with `segments`, and fills it from the
// stored texts when it is new or incomplete (once, on the first opening of an older library).
common::Status ensure_search_index(common::sqlite::Connection& connection);

// Row ids of the segments whose text contains every three-character piece of `query` (folding case
// more widely than LIKE, so no LIKE match is ever missed), in ascending order. Nothing when the index
// cannot help: a query under three characters, text the index might not read the same way as LIKE,
// no index, or more than `limit` candidates.
std::optional<std::vector<std::int64_t>> search_index_candidates(common::sqlite::Connection& connection,
                                                                 std::string_view query, std::size_t limit);

}  // namespace history
