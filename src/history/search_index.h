#pragma once
// A trigram index over segment texts that narrows a search to the segments that may contain the
// query, so a search need not read every text of a large library; the search's own LIKE rule still
// decides every one of them. Beside it, a word index of each transcript's words, which proves a
// match where the query is a whole word of a text, with no check at all.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "common/sqlite.h"

namespace history {

// Creates the index and the triggers that keep it in step with `segments`, and fills it from the
// stored texts when it is new or incomplete (once, on the first opening of an older library).
// Rebuilds it when a quick look finds it damaged; one that cannot be rebuilt loses its triggers, so
// no segment write touches it, and search scans.
common::Status ensure_search_index(common::sqlite::Connection& connection);

// Proof that both indexes and every trigger that keeps them in step with the texts are there, taken
// once per search under the connection's lock; the calls that read the indexes ask for it. Only
// ensure_search_index and write_segments change the parts, and a search calls neither.
class WholeIndex {
 public:
  // Nothing when a part is missing or the schema cannot be read: search then reads the texts.
  static std::optional<WholeIndex> look(common::sqlite::Connection& connection);

 private:
  WholeIndex() = default;
};

// Gives the transcripts whose texts changed since (queued by the triggers) their current words in
// the word index, in a transaction of its own; a word index mostly made of retired entries starts
// afresh first. Quick when nothing is queued. Until it runs, those transcripts are searched by
// their texts: the word index proves nothing about them.
common::Status index_pending_words(common::sqlite::Connection& connection, const WholeIndex& index);

// Runs `write`, an all-or-nothing change of segment rows, so that the index never makes it fail:
// when it fails, and succeeds without the index, the index is dropped (search then scans, with the
// same results, until the next opening builds it again). Inside a caller's transaction, which it
// cannot undo apart from the rest, it only runs `write`.
common::Status write_segments(common::sqlite::Connection& connection, const std::function<common::Status()>& write);

// A candidate of the index: a segment, and a key that only the segments of its transcript share.
struct IndexedSegment {
  std::int64_t segment_id = 0;
  std::int64_t transcript_key = 0;
};
IndexedSegment indexed_segment(std::int64_t index_rowid);

// Index row ids (see indexed_segment) of the segments whose text contains the two rarest
// three-character pieces of `query` (folding case more widely than LIKE, so no LIKE match is ever
// missed), ascending, so grouped by transcript. Nothing when the index cannot help: a query under
// three characters, text the index might not read the same way as LIKE, segment row ids past 2^32,
// or more than `limit` candidates.
std::optional<std::vector<std::int64_t>> search_index_candidates(common::sqlite::Connection& connection,
                                                                 const WholeIndex& index, std::string_view query,
                                                                 std::size_t limit);

// The keys (see IndexedSegment) of the transcripts where the word index shows `query` as a whole
// word of a text: a run of ASCII letters and digits and of bytes past ASCII, ASCII letters in either
// case. Each of those transcripts matches the search's LIKE rule, with no check. Ascending. Nothing
// when the query is not one such word in valid UTF-8, or the index cannot tell.
std::optional<std::vector<std::int64_t>> transcripts_with_word(common::sqlite::Connection& connection,
                                                               const WholeIndex& index, std::string_view query);

// A transcript and its key in the index.
struct KeyedTranscript {
  std::int64_t key = 0;
  std::string id;
};

// Every transcript the index holds a key for, in key order: every one with segments, and some that
// had segments once. Nothing when the index cannot be read.
std::optional<std::vector<KeyedTranscript>> keyed_transcripts(common::sqlite::Connection& connection,
                                                              const WholeIndex& index);

// The ids of the transcripts with these keys (ascending), each once.
common::Result<std::vector<std::string>> transcripts_of_keys(common::sqlite::Connection& connection,
                                                             const std::vector<std::int64_t>& keys);

}  // namespace history
