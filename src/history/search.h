#pragma once
// Text search over the segment texts of the whole library.
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "history/db.h"

namespace history {

// The query trimmed of white space, made literal for LIKE with "\" as the escape character:
// "\" first, then "%" and "_", so every character of the query matches only itself.
std::string escape_like(std::string_view query);

// The ids of the transcripts that have a segment whose text contains the trimmed query, each once,
// in no particular order. ASCII letters match either case, every other character only itself.
// A query that is blank after trimming gives no ids without touching the database; one of more than
// kMaxSearchCharacters is refused.
common::Result<std::vector<std::string>> search_transcripts(HistoryDb& db, std::string_view query);

}  // namespace history
