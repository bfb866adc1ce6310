#include "history/search_index.h"

#include <sqlite3.h>

#include <algorithm>
#include <set>
#include <string>

#include "common/log.h"
#include "common/unicode.h"

namespace history {

using common::fail;
using common::Result;
using common::Status;
using common::sqlite::Connection;
using common::sqlite::Statement;

namespace {

// Each indexed segment's row id in the index is its transcript's key times 2^32 plus its own row id,
// so a search reads the index's candidates grouped by transcript and can pass over the rest of a
// transcript once one of its segments matched. A key never changes: the keys table has an integer
// primary key of its own (a transcript's row id could change in a VACUUM), and a key stays when its
// transcript goes, so every index entry can still be deleted with the key it was made with.
//
// detail=none keeps only row ids per trigram: a third of the size of a full index, and enough,
// because every candidate is checked against its text anyway. Merging index segments in larger
// batches (automerge 8 instead of 4) halves the index work of saving a long transcript.
//
// Beside it, a word index holds one document per transcript: the words of all its texts, split and
// folded as LIKE folds (ASCII letters only; every other byte is part of a word). A word found there
// is in a text, so it proves a match with no check. Its entries are never deleted: an edit retires
// the transcript's word key instead (the entries of a retired key prove nothing) and queues the
// transcript, and index_pending_words, at the next search or opening, gives it a new key with its
// current words (a save does not wait for them). Word keys are never reused (AUTOINCREMENT). Texts
// with a NUL are left out: LIKE reads a text only up to it.
constexpr const char* kCreateIndex = R"sql(
CREATE TABLE IF NOT EXISTS segment_search_keys (
  key INTEGER PRIMARY KEY,
  transcript_id TEXT NOT NULL UNIQUE);
CREATE VIEW segment_search_content AS
  SELECT (k.key << 32) + s.id AS search_rowid, s.text AS text
  FROM segments AS s JOIN segment_search_keys AS k ON k.transcript_id = s.transcript_id;
CREATE VIRTUAL TABLE segment_search USING fts5(
  text, content='segment_search_content', content_rowid='search_rowid', tokenize='trigram', detail='none',
  columnsize=0);
CREATE TABLE segment_word_keys (
  word_key INTEGER PRIMARY KEY AUTOINCREMENT,
  search_key INTEGER NOT NULL UNIQUE);
CREATE TABLE segment_words_pending (search_key INTEGER PRIMARY KEY);
CREATE VIRTUAL TABLE segment_words USING fts5(words, content='', tokenize='ascii', detail='none', columnsize=0);
CREATE TRIGGER segment_search_insert AFTER INSERT ON segments BEGIN
  INSERT OR IGNORE INTO segment_search_keys (transcript_id) VALUES (new.transcript_id);
  INSERT INTO segment_search(rowid, text) VALUES (
    ((SELECT key FROM segment_search_keys WHERE transcript_id = new.transcript_id) << 32) + new.id, new.text);
  INSERT OR IGNORE INTO segment_words_pending (search_key)
    SELECT key FROM segment_search_keys WHERE transcript_id = new.transcript_id;
END;
CREATE TRIGGER segment_search_delete AFTER DELETE ON segments BEGIN
  INSERT INTO segment_search(segment_search, rowid, text) VALUES ('delete',
    ((SELECT key FROM segment_search_keys WHERE transcript_id = old.transcript_id) << 32) + old.id, old.text);
  DELETE FROM segment_word_keys
    WHERE search_key = (SELECT key FROM segment_search_keys WHERE transcript_id = old.transcript_id);
  INSERT OR IGNORE INTO segment_words_pending (search_key)
    SELECT key FROM segment_search_keys WHERE transcript_id = old.transcript_id;
END;
CREATE TRIGGER segment_search_update AFTER UPDATE OF text, transcript_id ON segments BEGIN
  INSERT INTO segment_search(segment_search, rowid, text) VALUES ('delete',
    ((SELECT key FROM segment_search_keys WHERE transcript_id = old.transcript_id) << 32) + old.id, old.text);
  DELETE FROM segment_word_keys
    WHERE search_key = (SELECT key FROM segment_search_keys WHERE transcript_id = old.transcript_id);
  INSERT OR IGNORE INTO segment_words_pending (search_key)
    SELECT key FROM segment_search_keys WHERE transcript_id = old.transcript_id;
  INSERT OR IGNORE INTO segment_search_keys (transcript_id) VALUES (new.transcript_id);
  INSERT INTO segment_search(rowid, text) VALUES (
    ((SELECT key FROM segment_search_keys WHERE transcript_id = new.transcript_id) << 32) + new.id, new.text);
  INSERT OR IGNORE INTO segment_words_pending (search_key)
    SELECT key FROM segment_search_keys WHERE transcript_id = new.transcript_id;
END;
INSERT OR IGNORE INTO segment_search_keys (transcript_id) SELECT DISTINCT transcript_id FROM segments;
INSERT INTO segment_search(segment_search, rank) VALUES ('automerge', 8);
INSERT INTO segment_search(segment_search) VALUES ('rebuild');
INSERT INTO segment_words_pending (search_key) SELECT key FROM segment_search_keys;
)sql";

// Gives each queued transcript a new word key and its current words; the old key is retired first.
// Every step leaves the word index sound on its own: a key without words proves nothing, and a
// transcript stays queued until the last step. CROSS JOIN keeps the few queued rows in the lead.
constexpr const char* kIndexPendingWords = R"sql(
DELETE FROM segment_word_keys WHERE search_key IN (SELECT search_key FROM segment_words_pending);
INSERT INTO segment_word_keys (search_key)
  SELECT p.search_key FROM segment_words_pending AS p CROSS JOIN segment_search_keys AS k ON k.key = p.search_key
  WHERE EXISTS (SELECT 1 FROM segments AS s WHERE s.transcript_id = k.transcript_id);
INSERT INTO segment_words (rowid, words)
  SELECT w.word_key, (SELECT group_concat(s.text, char(10)) FROM segments AS s
                      WHERE s.transcript_id = k.transcript_id AND instr(s.text, char(0)) = 0)
  FROM segment_words_pending AS p CROSS JOIN segment_word_keys AS w ON w.search_key = p.search_key
  CROSS JOIN segment_search_keys AS k ON k.key = p.search_key;
DELETE FROM segment_words_pending;
)sql";

constexpr const char* kOptimizeIndexes = R"sql(
INSERT INTO segment_search (segment_search) VALUES ('optimize');
INSERT INTO segment_words (segment_words) VALUES ('optimize');
)sql";

// Starts the word index afresh when retired keys outnumber the live ones (their entries only take room).
constexpr const char* kRenewWords = R"sql(
INSERT INTO segment_words (segment_words) VALUES ('delete-all');
DELETE FROM segment_word_keys;
DELETE FROM sqlite_sequence WHERE name = 'segment_word_keys';
INSERT OR IGNORE INTO segment_words_pending (search_key) SELECT key FROM segment_search_keys;
)sql";

constexpr const char* kDropTriggers = R"sql(
DROP TRIGGER IF EXISTS segment_search_insert;
DROP TRIGGER IF EXISTS segment_search_delete;
DROP TRIGGER IF EXISTS segment_search_update;
)sql";

// The view and the keys go with the index: a new index makes new keys.
constexpr const char* kDropTable = R"sql(
DROP TABLE IF EXISTS segment_words;
DROP TABLE IF EXISTS segment_words_pending;
DROP TABLE IF EXISTS segment_word_keys;
DROP TABLE IF EXISTS segment_search;
DROP VIEW IF EXISTS segment_search_content;
DROP TABLE IF EXISTS segment_search_keys;
)sql";

// The index of earlier versions, keyed by segment alone.
constexpr const char* kDropEarlierTriggers = R"sql(
DROP TRIGGER IF EXISTS segments_fts_insert;
DROP TRIGGER IF EXISTS segments_fts_delete;
DROP TRIGGER IF EXISTS segments_fts_update;
)sql";
constexpr const char* kDropEarlierTable = "DROP TABLE IF EXISTS segments_fts";

// Gives the index the tables of a new, empty index. SQLite cannot open an index whose own records
// are damaged, so cannot drop it either; emptied this way, it can.
constexpr const char* kEmptyIndexTables = R"sql(
CREATE VIRTUAL TABLE temp.segment_search_blank USING fts5(
  text, content='', tokenize='trigram', detail='none', columnsize=0);
DELETE FROM main.segment_search_data;
INSERT INTO main.segment_search_data SELECT * FROM temp.segment_search_blank_data;
DELETE FROM main.segment_search_idx;
DELETE FROM main.segment_search_config;
INSERT INTO main.segment_search_config SELECT * FROM temp.segment_search_blank_config;
DROP TABLE temp.segment_search_blank;
CREATE VIRTUAL TABLE temp.segment_words_blank USING fts5(
  words, content='', tokenize='ascii', detail='none', columnsize=0);
DELETE FROM main.segment_words_data;
INSERT INTO main.segment_words_data SELECT * FROM temp.segment_words_blank_data;
DELETE FROM main.segment_words_idx;
DELETE FROM main.segment_words_config;
INSERT INTO main.segment_words_config SELECT * FROM temp.segment_words_blank_config;
DROP TABLE temp.segment_words_blank;
)sql";

constexpr std::int64_t kSegmentIdMask = (std::int64_t{1} << 32) - 1;

struct IndexParts {
  bool tables = false;
  std::int64_t triggers = 0;
  // Triggers of the version before the word index carry the same names but leave it behind.
  std::int64_t current_triggers = 0;
  bool whole() const { return tables && triggers == 3 && current_triggers == 3; }
};

Result<IndexParts> index_parts(Connection& connection) {
  MU_TRY(Statement query,
         connection.prepare("SELECT (SELECT COUNT(*) FROM sqlite_master WHERE type IN ('table', 'view') AND name IN "
                            "('segment_search', 'segment_search_content', 'segment_search_keys', 'segment_words', "
                            "'segment_word_keys', 'segment_words_pending')), "
                            "(SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name IN "
                            "('segment_search_insert', 'segment_search_delete', 'segment_search_update')), "
                            "(SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name IN "
                            "('segment_search_insert', 'segment_search_delete', 'segment_search_update') "
                            "AND sql LIKE '%segment_words_pending%')"));
  MU_TRY(const bool has_row, query.step());
  if (!has_row) return IndexParts{};
  return IndexParts{query.column_int64(0) == 6, query.column_int64(1), query.column_int64(2)};
}

// Runs `work` as a transaction of its own, all of it or nothing. A failure ends with a full
// ROLLBACK: after an index SQLite could not open, it cannot roll back to a savepoint, and the
// transaction would stay open with every later statement caught in it.
Status in_transaction(Connection& connection, const std::function<Status()>& work) {
  MU_CHECK(connection.execute("BEGIN"));
  auto done = work();
  if (done) done = connection.execute("COMMIT");
  if (!done && sqlite3_get_autocommit(connection.handle()) == 0) (void)connection.execute("ROLLBACK");
  return done;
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
  for (std::size_t i = 0; i + 3 < starts.size(); ++i)
    pieces.push_back(query.substr(starts[i], starts[i + 3] - starts[i]));
  return pieces;
}

// The piece as an index query of its own: quoted, so that nothing in it is query syntax.
std::string quoted(std::string_view piece) {
  std::string text = "\"";
  for (const char c : piece) {
    if (c == '"') text += '"';
    text += c;
  }
  return text + '"';
}

// The distinct pieces, at most `most` of them, spread evenly over the query.
std::vector<std::string_view> spread_pieces(const std::vector<std::string_view>& pieces, std::size_t most) {
  std::vector<std::string_view> distinct;
  std::set<std::string_view> seen;
  for (const auto piece : pieces)
    if (seen.insert(piece).second) distinct.push_back(piece);
  if (distinct.size() <= most) return distinct;
  std::vector<std::string_view> spread;
  for (std::size_t i = 0; i < most; ++i) spread.push_back(distinct[i * (distinct.size() - 1) / (most - 1)]);
  return spread;
}

// Joining pieces in the index reads every segment list in full, so a common piece such as " th"
// costs as much as the whole join. Each piece is first counted alone, up to a few thousand
// segments, and only the two rarest are joined: they narrow almost as well as all of them, and the
// LIKE check decides anyway. Nothing when a count fails.
std::optional<std::string> rarest_pieces_expression(Connection& connection,
                                                    const std::vector<std::string_view>& pieces) {
  constexpr std::size_t kMostProbed = 8;
  constexpr std::int64_t kCountedUpTo = 4000;
  auto count = connection.prepare(
      "SELECT COUNT(*) FROM (SELECT rowid FROM segment_search WHERE segment_search MATCH ?1 LIMIT ?2)");
  if (!count) return std::nullopt;
  std::vector<std::int64_t> counts;
  const auto probed = spread_pieces(pieces, kMostProbed);
  for (const auto piece : probed) {
    count->bind(1, std::string_view(quoted(piece))).bind(2, kCountedUpTo);
    const auto has_row = count->step();
    if (!has_row || !*has_row) return std::nullopt;
    counts.push_back(count->column_int64(0));
    count->reset();
  }
  const std::size_t rarest = static_cast<std::size_t>(std::min_element(counts.begin(), counts.end()) - counts.begin());
  if (probed.size() == 1) return quoted(probed[rarest]);
  // The next rarest; among equals the one farthest from the rarest, which overlaps it least.
  std::size_t second = rarest == 0 ? 1 : 0;
  const auto distance = [&](std::size_t i) { return i > rarest ? i - rarest : rarest - i; };
  for (std::size_t i = 0; i < probed.size(); ++i) {
    if (i == rarest) continue;
    if (counts[i] < counts[second] || (counts[i] == counts[second] && distance(i) > distance(second))) second = i;
  }
  return quoted(probed[rarest]) + " AND " + quoted(probed[second]);
}

// What the look at the index found.
struct Finding {
  enum { Sound, Damaged, Unknown } kind = Sound;
  std::string text;
};

// Damage shows as SQLite's "corrupt" or as an error of the index's own (a format it does not know);
// anything else (a lock, a full disk) says nothing about the index.
Finding failed_look(const Connection& connection, std::string text) {
  const int code = connection.last_error_code();
  const bool damage = code == SQLITE_CORRUPT || code == SQLITE_ERROR;
  return {damage ? Finding::Damaged : Finding::Unknown, std::move(text)};
}

// A quick look at the index, outside any transaction: that SQLite can open it, which reads its
// settings and its list of parts (damaged, they fail every segment write). A few pages, whatever
// the library's size; damage deeper in is met by write_segments when a write runs into it.
Finding look_at_index(Connection& connection) {
  // Preparing a statement on an index opens it.
  for (const char* table : {"segment_search", "segment_words"}) {
    const auto opened = connection.prepare(std::string("SELECT rowid FROM ") + table + " WHERE rowid = 0");
    if (!opened) return failed_look(connection, opened.error());
  }
  return {};
}

// Drops what is left of the index and builds it again from the stored texts.
Status rebuild_index(Connection& connection, bool empty_first) {
  return in_transaction(connection, [&]() -> Status {
    if (empty_first) MU_CHECK(connection.execute(kEmptyIndexTables));
    MU_CHECK(connection.execute(kDropTriggers));
    MU_CHECK(connection.execute(kDropTable));
    MU_CHECK(connection.execute(kCreateIndex));
    MU_CHECK(connection.execute(kIndexPendingWords));
    // One segment per index: a fresh index otherwise leaves its merging to the saves that follow.
    return connection.execute(kOptimizeIndexes);
  });
}

Status build_index(Connection& connection) {
  auto built = rebuild_index(connection, false);
  if (built || rebuild_index(connection, true)) return {};
  // Pages SQLite cannot read cannot be freed: what is left stays in the file, but without its
  // triggers no write touches it, and search does not use it.
  (void)connection.execute(kDropTriggers);
  return built;
}

bool has_earlier_index(Connection& connection) {
  auto earlier = connection.prepare(
      "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('segments_fts', 'segments_fts_insert', "
      "'segments_fts_delete', 'segments_fts_update')");
  return earlier && earlier->step().value_or(false) && earlier->column_int64(0) > 0;
}

// Drops what is left of an earlier version's index, if anything. A damaged one that cannot be
// dropped stays in the file: with its triggers gone, nothing reads or writes it.
void drop_earlier_index(Connection& connection) {
  if (!has_earlier_index(connection)) return;
  (void)in_transaction(connection, [&] { return connection.execute(kDropEarlierTriggers); });
  (void)in_transaction(connection, [&] { return connection.execute(kDropEarlierTable); });
}

// The queued transcripts' words, for an index known to be whole.
Status index_queued_words(Connection& connection) {
  MU_TRY(Statement queued, connection.prepare("SELECT EXISTS (SELECT 1 FROM segment_words_pending)"));
  MU_TRY(const bool has_row, queued.step());
  if (!has_row || queued.column_int64(0) == 0) return {};
  queued = Statement{};
  // Retired keys come only with queued transcripts, so this is the time to count them.
  MU_TRY(Statement counts, connection.prepare("SELECT (SELECT COUNT(*) FROM segment_word_keys), "
                                              "(SELECT COALESCE(MAX(seq), 0) FROM sqlite_sequence "
                                              "WHERE name = 'segment_word_keys')"));
  MU_TRY(const bool counted, counts.step());
  const std::int64_t live = counted ? counts.column_int64(0) : 0;
  const bool renew = counted && counts.column_int64(1) - live > live;
  counts = Statement{};
  return in_transaction(connection, [&]() -> Status {
    if (renew) MU_CHECK(connection.execute(kRenewWords));
    return connection.execute(kIndexPendingWords);
  });
}

}  // namespace

std::optional<WholeIndex> WholeIndex::look(Connection& connection) {
  const auto parts = index_parts(connection);
  if (!parts || !parts->whole()) return std::nullopt;
  return WholeIndex{};
}

Status index_pending_words(Connection& connection, const WholeIndex&) { return index_queued_words(connection); }

Status ensure_search_index(Connection& connection) {
  drop_earlier_index(connection);
  MU_TRY(const IndexParts parts, index_parts(connection));
  if (parts.whole()) {
    const Finding finding = look_at_index(connection);
    if (finding.kind == Finding::Sound) {
      // The words wait for the next search or opening when this fails; until then they prove less.
      if (auto words = index_queued_words(connection); !words)
        common::log("history", "word index not updated: " + words.error());
      return {};
    }
    if (finding.kind == Finding::Unknown) return fail(finding.text);
    common::log("history", "search index damaged, rebuilding it: " + finding.text);
  }
  return build_index(connection);
}

Status write_segments(Connection& connection, const std::function<Status()>& write) {
  // Inside a caller's transaction this write cannot be undone apart from what came before it.
  if (sqlite3_get_autocommit(connection.handle()) == 0) return write();
  const auto written = write();
  if (written) return written;
  // A savepoint SQLite could not roll back leaves its transaction open.
  if (sqlite3_get_autocommit(connection.handle()) == 0) (void)connection.execute("ROLLBACK");
  // A library held by another program refuses the write with or without the index; no second wait.
  if (written.error() == sqlite3_errstr(SQLITE_BUSY)) return written;
  const auto parts = index_parts(connection);
  if (!parts || parts->triggers == 0) return written;
  const auto without_index = in_transaction(connection, [&]() -> Status {
    MU_CHECK(connection.execute(kDropTriggers));
    return write();
  });
  if (!without_index) return written;
  common::log("history", "search index failed a write, dropped it: " + written.error());
  (void)in_transaction(connection, [&] { return connection.execute(kDropTable); });
  return {};
}

IndexedSegment indexed_segment(std::int64_t index_rowid) { return {index_rowid & kSegmentIdMask, index_rowid >> 32}; }

std::optional<std::vector<std::int64_t>> transcripts_with_word(Connection& connection, const WholeIndex&,
                                                               std::string_view query) {
  if (query.empty() || common::first_invalid_utf8(query)) return std::nullopt;
  const auto word_byte = [](unsigned char c) {
    return c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  };
  if (!std::all_of(query.begin(), query.end(), word_byte)) return std::nullopt;
  // Only the live word keys count: a retired key's words may be gone from its texts.
  auto select = connection.prepare(
      "SELECT w.search_key FROM segment_words JOIN segment_word_keys AS w ON w.word_key = segment_words.rowid "
      "WHERE segment_words MATCH ?1");
  if (!select) return std::nullopt;
  select->bind(1, std::string_view(quoted(query)));
  std::vector<std::int64_t> keys;
  while (true) {
    const auto has_row = select->step();
    if (!has_row) return std::nullopt;
    if (!*has_row) break;
    keys.push_back(select->column_int64(0));
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

std::optional<std::vector<KeyedTranscript>> keyed_transcripts(Connection& connection, const WholeIndex&) {
  auto select = connection.prepare("SELECT key, transcript_id FROM segment_search_keys ORDER BY key");
  if (!select) return std::nullopt;
  std::vector<KeyedTranscript> transcripts;
  while (true) {
    const auto has_row = select->step();
    if (!has_row) return std::nullopt;
    if (!*has_row) return transcripts;
    transcripts.push_back({select->column_int64(0), select->column_text(1)});
  }
}

Result<std::vector<std::string>> transcripts_of_keys(Connection& connection, const std::vector<std::int64_t>& keys) {
  MU_TRY(Statement select, connection.prepare("SELECT transcript_id FROM segment_search_keys WHERE key = ?1"));
  std::vector<std::string> ids;
  ids.reserve(keys.size());
  for (const std::int64_t key : keys) {
    select.bind(1, key);
    MU_TRY(const bool has_row, select.step());
    if (has_row) ids.push_back(select.column_text(0));
    select.reset();
  }
  return ids;
}

std::optional<std::vector<std::int64_t>> search_index_candidates(Connection& connection, const WholeIndex&,
                                                                 std::string_view query, std::size_t limit) {
  const auto pieces = trigrams(query);
  if (!pieces) return std::nullopt;
  // A segment row id past 32 bits would run into its key in the index's row id.
  auto largest = connection.prepare("SELECT COALESCE(MAX(id), 0) FROM segments");
  if (!largest || !largest->step().value_or(false) || largest->column_int64(0) > kSegmentIdMask) return std::nullopt;
  const auto expression = rarest_pieces_expression(connection, *pieces);
  if (!expression) return std::nullopt;
  auto select = connection.prepare("SELECT rowid FROM segment_search WHERE segment_search MATCH ?1 LIMIT ?2");
  if (!select) return std::nullopt;
  const auto most = static_cast<std::int64_t>(std::min<std::size_t>(limit, INT64_MAX - 1));
  select->bind(1, std::string_view(*expression)).bind(2, most + 1);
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
