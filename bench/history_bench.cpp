// Library speed on a large library: 10,000 transcripts of 200 segments each (two million segments).
//
// The machine's load moves every absolute time, so each figure that has a goal is printed beside a
// reference measured in the same run, with their ratio: every search against the plain LIKE scan
// of all segment texts (which must also give the same transcripts), and the transcript list against
// the sqlite3 shell writing the same rows as JSON from the same file. Save, open and get are printed
// as times, with the file's size, to be compared with earlier runs.
//
//   history_bench [--transcripts N] [folder [limit]]
//       keeps the database in `folder` (made once per size, reused on later runs); `limit` fixes the
//       search's candidate limit (see history::Settings); --transcripts makes a smaller library than
//       the 10,000 transcripts (the test command runs the bench on a small one)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/process.h"
#include "common/unicode.h"
#include "history/history.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kDefaultTranscripts = 10'000;
constexpr int kSegmentsEach = 200;
constexpr int kBigSegments = 2'000;
constexpr const char* kRareWord = "quetzalcoatl";

// The list as the sqlite3 shell writes it: the same rows, the same keys, newest first.
constexpr const char* kShellListQuery =
    "SELECT id AS id, file_name AS fileName, file_path AS filePath, model AS model, language AS language, "
    "duration_ms AS durationMs, word_count AS wordCount, created_at AS createdAt, source_type AS sourceType, "
    "source_url AS sourceUrl FROM transcripts ORDER BY created_at DESC";

// Words with a long-tailed frequency, like speech: a few very common, many rare.
class TextMaker {
 public:
  explicit TextMaker(unsigned seed) : random_(seed) {
    const char* common_words[] = {"the", "and", "to",     "of",    "a",    "in",     "that",  "is",   "it",   "you",
                                  "we",  "so",  "people", "think", "know", "really", "about", "this", "what", "just"};
    for (const char* word : common_words) words_.push_back(word);
    const char* syllables[] = {"ka", "lo",  "mi", "ren", "tas", "vo", "bri", "del", "sun", "or",
                               "pe", "gra", "th", "ist", "mon", "ve", "qua", "ri",  "ne",  "dor"};
    std::uniform_int_distribution<int> syllable(0, 19), count(2, 4);
    for (int i = 0; i < 5000; ++i) {
      std::string word;
      for (int n = count(random_); n > 0; --n) word += syllables[syllable(random_)];
      words_.push_back(word);
    }
  }

  std::string sentence() {
    std::uniform_int_distribution<int> length(6, 16);
    // Zipf-like: index = floor(n^u) skews towards the front of the list.
    std::uniform_real_distribution<double> skew(0.0, 1.0);
    std::string text;
    for (int n = length(random_); n > 0; --n) {
      const auto index = static_cast<std::size_t>(std::pow(static_cast<double>(words_.size()), skew(random_))) - 1;
      if (!text.empty()) text += ' ';
      text += words_[std::min(index, words_.size() - 1)];
    }
    text += '.';
    return text;
  }

 private:
  std::mt19937 random_;
  std::vector<std::string> words_;
};

std::vector<common::Segment> make_segments(TextMaker& maker, int count) {
  std::vector<common::Segment> segments;
  segments.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    segments.push_back({i * 3000LL, i * 3000LL + 2800, maker.sentence(), std::nullopt});
  }
  return segments;
}

void check(const common::Status& status, const char* what) {
  if (!status) {
    std::fprintf(stderr, "%s: %s\n", what, status.error().c_str());
    std::exit(1);
  }
}

common::Status save(history::HistoryDb& db, const std::string& id, const std::vector<common::Segment>& segments) {
  auto lock = db.lock();
  return history::save_transcript(lock.connection(), {.id = id,
                                                      .file_path = "/media/" + id + ".m4a",
                                                      .file_name = id + ".m4a",
                                                      .model = "small",
                                                      .language = "en",
                                                      .segments = segments});
}

void fill_library(history::HistoryDb& db, int transcripts) {
  TextMaker maker(7);
  std::mt19937 random(11);
  {
    auto lock = db.lock();
    check(lock.connection().execute("BEGIN"), "begin");
  }
  for (int t = 0; t < transcripts; ++t) {
    auto segments = make_segments(maker, kSegmentsEach);
    // The rare word appears in five segments of the whole library.
    if (t % 2000 == 1000) segments[random() % kSegmentsEach].text += std::string(" ") + kRareWord + ".";
    check(save(db, "job_" + std::to_string(t), segments), "save");
    if (t % 1000 == 999) std::fprintf(stderr, "  %d transcripts\n", t + 1);
  }
  auto lock = db.lock();
  check(lock.connection().execute("COMMIT"), "commit");
}

double median_ms(int runs, const std::function<void()>& work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    work();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// The search as the plain LIKE scan of every segment text, without the index.
std::vector<std::string> plain_scan(history::HistoryDb& db, const std::string& query) {
  auto lock = db.lock();
  auto select = lock.connection().prepare("SELECT DISTINCT transcript_id FROM segments WHERE text LIKE ?1 ESCAPE '\\'");
  select->bind(1, std::string_view("%" + history::escape_like(common::trim_unicode(query)) + "%"));
  std::vector<std::string> ids;
  while (select->step().value()) ids.push_back(select->column_text(0));
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::vector<std::string> search(history::HistoryDb& db, const std::string& query) {
  auto ids = history::search_transcripts(db, query).value();
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::int64_t count_of(history::HistoryDb& db, const char* sql, const std::string& bound) {
  auto lock = db.lock();
  auto select = lock.connection().prepare(sql);
  select->bind(1, std::string_view(bound));
  return select->step().value() ? select->column_int64(0) : 0;
}

struct SearchCase {
  const char* what;
  std::string query;
  double goal_ratio;  // at most this share of the plain scan's time
};

// Prints "what  ours ms  reference ms  ratio  (goal ...)"; a ratio over its goal is marked.
void report_ratio(const std::string& what, double ms, const char* reference, double reference_ms, double goal_ratio) {
  const double ratio = ms / reference_ms;
  std::printf("%-44s %9.2f ms   %s %9.2f ms   1/%-6.1f (goal at most 1/%.0f)%s\n", what.c_str(), ms, reference,
              reference_ms, 1.0 / ratio, 1.0 / goal_ratio, ratio > goal_ratio ? "   MISSED" : "");
}

void report_time(const char* what, double ms) { std::printf("%-44s %9.2f ms\n", what, ms); }

void run_searches(history::HistoryDb& db) {
  const std::vector<SearchCase> cases = {
      {"rare word", kRareWord, 1.0 / 20},
      {"common word", "people", 1.0 / 20},
      {"word in more than 30,000 segments", "lomonve", 1.0 / 20},
      {"phrase with punctuation", "think people.", 1.0 / 20},
      {"two letters", "th", 1.0 / 5},
  };
  for (const auto& c : cases) {
    const std::int64_t segments =
        count_of(db, "SELECT COUNT(*) FROM segments WHERE text LIKE ?1 ESCAPE '\\'", "%" + c.query + "%");
    std::vector<std::string> found, scanned;
    const double ms = median_ms(11, [&] { found = search(db, c.query); });
    const double reference_ms = median_ms(5, [&] { scanned = plain_scan(db, c.query); });
    std::ostringstream what;
    what << "search " << c.what << " \"" << c.query << "\"";
    report_ratio(what.str(), ms, "plain scan", reference_ms, c.goal_ratio);
    std::printf("    in %lld segments of %zu transcripts; %s\n", static_cast<long long>(segments), scanned.size(),
                found == scanned ? "the same transcripts as the plain scan" : "RESULTS DIFFER FROM THE PLAIN SCAN");
  }
}

// The sqlite3 shell on PATH, or nothing.
std::optional<fs::path> sqlite_shell() {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const fs::path candidate = fs::path(folder) / "sqlite3";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

void run_list(history::HistoryDb& db, const fs::path& path) {
  std::size_t listed = 0;
  const double ms = median_ms(11, [&] {
    auto list = history::list_transcripts(db);
    listed = common::dump_compact(common::Json(list.value())).size();
  });
  const auto shell = sqlite_shell();
  if (!shell) {
    report_time("list_transcripts (no sqlite3 shell to compare)", ms);
    return;
  }
  std::size_t shell_bytes = 0;
  const double shell_ms = median_ms(11, [&] {
    auto output = common::run_process(*shell, {"-readonly", "-json", path.string(), kShellListQuery});
    check(output && output->succeeded() ? common::Status{} : common::fail("sqlite3 shell failed"), "shell");
    shell_bytes = output->standard_output.size();
  });
  report_ratio("list_transcripts", ms, "sqlite3 -json", shell_ms, 1.0);
  std::printf("    list JSON %zu bytes, the shell's %zu bytes\n", listed, shell_bytes);
}

}  // namespace

int main(int argc, char** argv) {
  int transcripts = kDefaultTranscripts;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--transcripts" && i + 1 < argc) {
      transcripts = std::max(1, std::atoi(argv[++i]));
    } else {
      positional.emplace_back(argv[i]);
    }
  }
  const fs::path folder =
      !positional.empty() ? fs::path(positional[0]) : fs::temp_directory_path() / "murmelo-history-bench";
  const fs::path path =
      folder / (transcripts == kDefaultTranscripts ? std::string("history.db")
                                                   : "history-" + std::to_string(transcripts) + ".db");
  const bool fresh = !fs::exists(path);
  auto connection = history::open(path);
  if (!connection) {
    std::fprintf(stderr, "open: %s\n", connection.error().c_str());
    return 1;
  }
  history::Settings settings;
  if (positional.size() > 1) settings.search_candidate_limit = std::stoul(positional[1]);
  history::HistoryDb db(std::move(*connection), settings);
  if (fresh) {
    std::fprintf(stderr, "building %d transcripts x %d segments in %s\n", transcripts, kSegmentsEach, path.c_str());
    const auto start = Clock::now();
    fill_library(db, transcripts);
    std::fprintf(stderr, "built in %.1f s\n", std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::printf("library file %.1f MB\n", static_cast<double>(fs::file_size(path)) / 1e6);

  report_time("open (existing library)", median_ms(21, [&] {
                auto again = history::open(path);
                check(again ? common::Status{} : common::fail(again.error()), "open");
              }));

  TextMaker maker(99);
  const auto big = make_segments(maker, kBigSegments);
  int saved = 0;
  const std::string run_tag = std::to_string(::getpid());
  report_time("save (2,000 segments)",
              median_ms(11, [&] { check(save(db, "bench_" + run_tag + "_" + std::to_string(saved++), big), "save"); }));
  const std::string big_id = "bench_" + run_tag + "_0";
  report_time("get_transcript (2,000 segments)", median_ms(21, [&] {
                auto detail = history::get_transcript(db, big_id);
                (void)common::dump_compact(common::Json(detail.value()));
              }));
  // The saved copies go again so the library keeps its size for the next run.
  for (int i = 0; i < saved; ++i)
    check(history::delete_transcript(db, "bench_" + run_tag + "_" + std::to_string(i)), "delete");

  run_list(db, path);
  run_searches(db);
  return 0;
}
