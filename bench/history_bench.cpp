// Library speed on a large library: 10,000 transcripts of 200 segments each (two million segments).
// Prints the median of several runs per operation; the goals are save < 50 ms, list < 30 ms,
// get < 10 ms and search < 100 ms. Opening is timed too: it runs at every start.
//
//   history_bench [folder]   keeps the database in `folder` (made once, reused on later runs)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/json.h"
#include "history/history.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kTranscripts = 10'000;
constexpr int kSegmentsEach = 200;
constexpr int kBigSegments = 2'000;
constexpr const char* kRareWord = "quetzalcoatl";
constexpr const char* kCommonWord = "people";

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

void fill_library(history::HistoryDb& db) {
  TextMaker maker(7);
  std::mt19937 random(11);
  {
    auto lock = db.lock();
    check(lock.connection().execute("BEGIN"), "begin");
  }
  for (int t = 0; t < kTranscripts; ++t) {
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

// The search as one LIKE over every segment, without the index.
std::size_t plain_scan(history::HistoryDb& db, const std::string& query) {
  auto lock = db.lock();
  auto select = lock.connection().prepare("SELECT DISTINCT transcript_id FROM segments WHERE text LIKE ?1 ESCAPE '\\'");
  select->bind(1, std::string_view("%" + history::escape_like(query) + "%"));
  std::size_t found = 0;
  while (select->step().value()) ++found;
  return found;
}

// A goal of 0: none set, the figure is watched for change.
void report(const char* what, double ms, double goal_ms) {
  if (goal_ms > 0) {
    std::printf("%-40s %9.2f ms   (goal < %.0f ms)\n", what, ms, goal_ms);
  } else {
    std::printf("%-40s %9.2f ms\n", what, ms);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "murmelo-history-bench";
  const fs::path path = folder / "history.db";
  const bool fresh = !fs::exists(path);
  auto connection = history::open(path);
  if (!connection) {
    std::fprintf(stderr, "open: %s\n", connection.error().c_str());
    return 1;
  }
  history::HistoryDb db(std::move(*connection));
  if (fresh) {
    std::fprintf(stderr, "building %d transcripts x %d segments in %s\n", kTranscripts, kSegmentsEach, path.c_str());
    const auto start = Clock::now();
    fill_library(db);
    std::fprintf(stderr, "built in %.1f s\n", std::chrono::duration<double>(Clock::now() - start).count());
  }

  report("open (existing library)",
         median_ms(21,
                   [&] {
                     auto again = history::open(path);
                     check(again ? common::Status{} : common::fail(again.error()), "open");
                   }),
         0);

  TextMaker maker(99);
  const auto big = make_segments(maker, kBigSegments);
  int saved = 0;
  const std::string run_tag = std::to_string(::getpid());
  report("save (2,000 segments)",
         median_ms(11, [&] { check(save(db, "bench_" + run_tag + "_" + std::to_string(saved++), big), "save"); }), 50);
  const std::string big_id = "bench_" + run_tag + "_0";

  std::size_t listed = 0;
  report("list_transcripts",
         median_ms(11,
                   [&] {
                     auto list = history::list_transcripts(db);
                     listed = common::dump_compact(common::Json(list.value())).size();
                   }),
         30);
  report("get_transcript (2,000 segments)",
         median_ms(21,
                   [&] {
                     auto detail = history::get_transcript(db, big_id);
                     (void)common::dump_compact(common::Json(detail.value()));
                   }),
         10);

  std::size_t rare_hits = 0, common_hits = 0;
  report((std::string("search rare \"") + kRareWord + "\"").c_str(),
         median_ms(11, [&] { rare_hits = history::search_transcripts(db, kRareWord).value().size(); }), 100);
  report((std::string("search common \"") + kCommonWord + "\"").c_str(),
         median_ms(11, [&] { common_hits = history::search_transcripts(db, kCommonWord).value().size(); }), 100);
  report("search two letters \"th\"", median_ms(5, [&] { (void)history::search_transcripts(db, "th").value(); }), 100);
  std::printf("list JSON %zu bytes; rare word in %zu transcripts, common word in %zu\n", listed, rare_hits,
              common_hits);

  // Reference: the plain scan of every segment text, as a library without the search index does it.
  const double plain_rare = median_ms(5, [&] { (void)plain_scan(db, kRareWord); });
  const double plain_common = median_ms(5, [&] { (void)plain_scan(db, kCommonWord); });
  std::printf("reference plain LIKE scan: rare %.2f ms, common %.2f ms\n", plain_rare, plain_common);

  // The saved copies go again so the library keeps its size for the next run.
  for (int i = 0; i < saved; ++i)
    check(history::delete_transcript(db, "bench_" + run_tag + "_" + std::to_string(i)), "delete");
  return 0;
}
