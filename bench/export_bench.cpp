// Export speed and memory: each document format of a 10,000-segment transcript, and a bundle round
// trip (export, then import) with a 500 MB media file. The documents are timed in this process (the
// median of five runs); each bundle step runs once in a child process, so its peak memory is its
// own. Goals: each text export under 100 ms, the PDF under 1 s, the round trip at disk speed with a
// peak under 64 MB.
//
// With --zip64-mib N it also imports a bundle that Python's zipfile wrote with a media entry of N MiB
// (ZIP64 from 4096 MiB on), and checks the imported file byte for byte: the case of a bundle beyond
// 4 GiB, too slow for the tests. It needs about 2 N MiB of disk for a moment.
//
//   export_bench [folder] [--media-mb N] [--zip64-mib N]   works in `folder` (default ./export-bench-work)
#include <unistd.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/process.h"
#include "exporter/bundle.h"
#include "exporter/pdf_export.h"
#include "exporter/text_exports.h"
#include "history/history.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kSegments = 10'000;

// The seconds come from the child through a pipe; the other figures come from the wait that ends
// it. The defaults, with ok false, stand when no pipe could be made.
struct Measured {
  double seconds = 0;
  double cpu_seconds = 0;  // user and system: less swayed by other programs on a busy machine
  long peak_kib = 0;
  bool ok = false;
};

// Runs `work` in a child process: its wall time and the child's peak resident memory.
Measured in_child(const std::function<common::Status()>& work) {
  int times[2];
  if (::pipe(times) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(times[0]);
    const auto start = Clock::now();
    const auto done = work();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Only the time goes through the pipe: the reason for a failure is printed here, in the child,
    // and the parent learns of it from the exit status.
    if (!done) std::fprintf(stderr, "failed: %s\n", done.error().c_str());
    (void)!::write(times[1], &seconds, sizeof seconds);
    ::_exit(done ? 0 : 1);
  }
  ::close(times[1]);
  Measured measured;
  // -1 marks a child that ended before it could report, which keeps a missing time from looking
  // like a fast run.
  if (::read(times[0], &measured.seconds, sizeof measured.seconds) != sizeof measured.seconds) measured.seconds = -1;
  ::close(times[0]);
  int status = 0;
  // wait4 fills in the usage of the one child it reaps. getrusage with RUSAGE_CHILDREN would give
  // the largest peak of the children so far, so a big early step would hide the later ones.
  struct rusage usage {};
  ::wait4(child, &status, 0, &usage);
  measured.peak_kib = usage.ru_maxrss;
  measured.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  // WIFEXITED has to come first: for a child killed by a signal WEXITSTATUS can read 0, which
  // would pass for success.
  measured.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return measured;
}

// The median wall time of `runs` runs in this process.
double median_seconds(const std::function<common::Status()>& work, int runs = 5) {
  std::vector<double> seconds;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    if (auto done = work(); !done) {
      std::fprintf(stderr, "failed: %s\n", done.error().c_str());
      // The first failed run ends the measuring, and the negative time is what print_time shows as
      // FAILED.
      return -1;
    }
    seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::sort(seconds.begin(), seconds.end());
  return seconds[seconds.size() / 2];
}

void print_time(const char* name, double seconds, double goal_seconds) {
  std::printf("%-34s %9.1f ms  %s\n", name, seconds * 1000,
              seconds < 0 ? "FAILED" : (seconds > goal_seconds ? "over goal" : ""));
}

// A goal of 0 means there is none, and a failed step is marked FAILED whatever its time.
void print(const char* name, const Measured& m, double goal_seconds) {
  std::printf("%-34s %9.1f ms  cpu %9.1f ms  peak %7.1f MB  %s\n", name, m.seconds * 1000, m.cpu_seconds * 1000,
              m.peak_kib / 1024.0,
              !m.ok ? "FAILED" : (goal_seconds > 0 && m.seconds > goal_seconds ? "over goal" : ""));
}

// Incompressible bytes, as compressed audio and video are.
bool write_media(const fs::path& path, std::size_t megabytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  std::mt19937_64 random(42);
  // 131,072 words of 8 bytes make one block of 1 MiB, so `megabytes` counts blocks; the fixed seed
  // gives the same file on every run.
  std::vector<std::uint64_t> block(1 << 17);
  for (std::size_t written = 0; written < megabytes; ++written) {
    for (auto& word : block) word = random();
    if (std::fwrite(block.data(), sizeof(std::uint64_t), block.size(), file) != block.size()) break;
  }
  return std::fclose(file) == 0;
}

// Media that Deflate shrinks well (one random block over and over), so a bundle of several GiB
// stays small while it is made.
bool write_compressible_media(const fs::path& path, std::size_t mebibytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  std::mt19937 random(7);
  // The 16 KiB block is random within itself, but its repeats lie inside Deflate's 32 KiB window
  // and so shrink to back-references. A block longer than the window would hardly compress.
  std::string block(16 << 10, '\0');
  for (char& byte : block) byte = static_cast<char>(random());
  bool written = true;
  // 64 blocks of 16 KiB make 1 MiB, so 4096 MiB takes 262,144 rounds.
  for (std::size_t i = 0; written && i < mebibytes * 64; ++i) {
    written = std::fwrite(block.data(), 1, block.size(), file) == block.size();
  }
  // fclose stands first so that the file is closed even after a failed write, and because it
  // flushes the last bytes and can fail itself.
  return std::fclose(file) == 0 && written;
}

bool same_bytes(const fs::path& a, const fs::path& b) {
  std::FILE* first = std::fopen(a.c_str(), "rb");
  std::FILE* second = std::fopen(b.c_str(), "rb");
  bool same = first != nullptr && second != nullptr;
  std::vector<char> one(1 << 20), two(1 << 20);
  while (same) {
    const std::size_t got = std::fread(one.data(), 1, one.size(), first);
    // The counts are compared before the bytes, so a shorter file ends the loop as different and
    // std::equal reads only bytes filled in this round.
    same =
        std::fread(two.data(), 1, two.size(), second) == got && std::equal(one.begin(), one.begin() + got, two.begin());
    if (got == 0) break;
  }
  if (first != nullptr) std::fclose(first);
  if (second != nullptr) std::fclose(second);
  return same;
}

// Imports a bundle that Python's zipfile wrote with a media entry of `mebibytes` MiB.
void import_foreign_bundle(history::HistoryDb& db, const fs::path& folder, std::size_t mebibytes) {
  const fs::path media = folder / "foreign.wav";
  const fs::path manifest = folder / "foreign-manifest.json";
  const fs::path bundle = folder / "foreign.murmz";
  const char* manifest_text =
      R"({"version":1,"exportedAtUnixSec":0,"appVersion":"bench","transcript":{"fileName":"foreign.wav",)"
      R"("model":"base","language":"en","durationMs":1000,"wordCount":1,"sourceType":"file",)"
      R"("originalMediaFileName":"foreign.wav","speakers":[],)"
      R"("segments":[{"idx":0,"startMs":0,"endMs":1000,"text":"one"}]}})";
  if (!write_compressible_media(media, mebibytes) || !common::write_file_atomic(manifest, manifest_text)) {
    std::fprintf(stderr, "cannot write the foreign bundle's parts\n");
    return;
  }
  const auto start = Clock::now();
  const auto made =
      common::run_process(MURMELO_PYTHON3, {MURMELO_ZIPFILE_BUNDLE_SCRIPT, bundle.string(), manifest.string(),
                                            media.string(), "media/foreign.wav", "deflate", "deflate", "plain"});
  if (!made || made->exit_code != 0) {
    std::fprintf(stderr, "Python's zipfile failed: %s\n",
                 made ? common::failure_detail(*made).c_str() : made.error().c_str());
    return;
  }
  std::printf("\nA %zu MiB media entry written by Python's zipfile in %.1f s\n", mebibytes,
              std::chrono::duration<double>(Clock::now() - start).count());
  // The import gets a data folder of its own, which keeps its copy apart from the foreign.wav it
  // is compared with and lets one remove_all take it away.
  const fs::path data = folder / "foreign-data";
  print("bundle import (foreign, ZIP64)", in_child([&]() -> common::Status {
          MU_TRY(const std::string id,
                 exporter::murmz::import_murmz(db, bundle, [&]() -> common::Result<fs::path> { return data; }));
          MU_TRY(const auto detail, history::get_transcript(db, id));
          // Runs inside the measured child, so the time of reading both files back is part of this
          // row; a difference turns the whole step into FAILED.
          if (!same_bytes(detail.summary.file_path, media)) return common::fail("the imported media differs");
          return {};
        }),
        0);
  // The imported copy and the media can be several GiB, so they go at once; the manifest waits for
  // main to remove the work folder.
  fs::remove_all(data);
  fs::remove(bundle);
  fs::remove(media);
}

std::vector<common::Segment> long_transcript() {
  std::vector<common::Segment> segments;
  const char* sentences[] = {"So what we found in the second round of interviews was quite different.",
                             "Zażółć gęślą jaźń, mówi się, ale nie każdy to potrafi powiedzieć szybko.",
                             "Et puis, à la fin de l'été, nous sommes rentrés à la maison ensemble."};
  for (int i = 0; i < kSegments; ++i) {
    // Starts are 3000 apart and each segment lasts 2800, so none overlap: i = 2 gives 6000 to 8800
    // with the third sentence.
    segments.push_back({i * 3000LL, i * 3000LL + 2800, sentences[i % 3], std::nullopt});
  }
  return segments;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path folder = fs::current_path() / "export-bench-work";
  std::size_t media_mb = 500;
  std::size_t zip64_mib = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--media-mb" && i + 1 < argc) {
      media_mb = std::strtoul(argv[++i], nullptr, 10);
    } else if (argument == "--zip64-mib" && i + 1 < argc) {
      zip64_mib = std::strtoul(argv[++i], nullptr, 10);
    } else {
      folder = argument;
    }
  }
  // Whatever the folder holds is deleted here and again at the end, so it must be one used for
  // nothing else.
  fs::remove_all(folder);
  fs::create_directories(folder / "out");
  if (!write_media(folder / "small.wav", 1) || !write_media(folder / "large.wav", media_mb)) {
    std::fprintf(stderr, "cannot write the media files in %s\n", folder.c_str());
    return 1;
  }

  auto connection = history::open(folder / "history.db");
  if (!connection) return 1;
  history::HistoryDb db(std::move(*connection));
  const auto segments = long_transcript();
  {
    // The block gives the lock back before the exporters below are handed the same db.
    auto lock = db.lock();
    for (const char* id : {"small", "large"}) {
      const auto saved =
          history::save_transcript(lock.connection(), {.id = id,
                                                       .file_path = (folder / (std::string(id) + ".wav")).string(),
                                                       .file_name = std::string(id) + ".wav",
                                                       .model = "base",
                                                       .language = "en",
                                                       .segments = segments});
      if (!saved) return 1;
    }
    std::vector<std::optional<std::size_t>> labels;
    // The speaker changes every seven segments and comes round after 21: segments 0 to 6 get 0, 7
    // to 13 get 1, 14 to 20 get 2, and 21 starts again at 0.
    for (int i = 0; i < kSegments; ++i) labels.emplace_back((i / 7) % 3);
    if (!history::apply_auto_speakers(lock.connection(), "small", {"Ann", "Bob", "Ewa"}, labels)) return 1;
  }

  exporter::ExportOptions options;
  // One options object is reused, with dest changed before each export that takes it. The timed
  // exports use the transcript with the 1 MiB media file and the speakers.
  options.transcript_id = "small";
  options.description = "A long interview.";
  std::printf("%d segments; media %zu MB in %s\n", kSegments, media_mb, folder.c_str());
  options.dest = folder / "out" / "long.txt";
  print_time("plain text", median_seconds([&] { return exporter::export_txt(db, options); }), 0.1);
  options.dest = folder / "out" / "long.md";
  print_time("Markdown", median_seconds([&] { return exporter::export_md(db, options); }), 0.1);
  print_time("SubRip", median_seconds([&] { return exporter::export_srt(db, "small", folder / "out" / "long.srt"); }),
             0.1);
  print_time("WebVTT", median_seconds([&] { return exporter::export_vtt(db, "small", folder / "out" / "long.vtt"); }),
             0.1);
  const exporter::pdf::PdfEnvironment pdf{
      .resource_dir = common::program_dir().value_or(fs::path()), .development_fallbacks = false, .version = "bench"};
  options.dest = folder / "out" / "long.pdf";
  print_time("PDF", median_seconds([&] { return exporter::pdf::export_pdf(pdf, db, options); }), 1.0);

  std::printf("\nIn a child process each (the fork's own copy-on-write faults included):\n");
  // Shows what a child costs that does nothing, including the memory it shares with this process;
  // the peaks below are to be read against it.
  print("baseline (empty child)", in_child([] { return common::Status{}; }), 0);
  print("PDF", in_child([&] { return exporter::pdf::export_pdf(pdf, db, options); }), 0);

  // A child is forked at each call and sees the options as they stand then, so this switch to the
  // large media applies only to the steps from here on.
  options.transcript_id = "large";
  options.include_sha256 = true;
  options.dest = folder / "out" / "large.txt";
  print("plain text with SHA-256 of media", in_child([&] { return exporter::export_txt(db, options); }), 0);
  const fs::path bundle = folder / "out" / "large.murmz";
  print("bundle export", in_child([&] { return exporter::murmz::export_murmz(db, "large", bundle, "bench"); }), 0);
  // Needs the bundle from the step above: that child's memory is gone, but the file it wrote
  // remains.
  print("bundle import", in_child([&]() -> common::Status {
          auto id = exporter::murmz::import_murmz(db, bundle, [&]() -> common::Result<fs::path> { return folder; });
          if (!id) return common::fail(id.error());
          return {};
        }),
        0);
  print("copy of the media (disk speed)", in_child([&]() -> common::Status {
          std::error_code error;
          // The error_code form turns a full disk into a failed step with its message; the
          // throwing form would leave the child by an exception.
          fs::copy_file(folder / "large.wav", folder / "out" / "copy.wav", error);
          if (error) return common::fail(error.message());
          return {};
        }),
        0);
  if (zip64_mib > 0) import_foreign_bundle(db, folder, zip64_mib);
  fs::remove_all(folder);
  return 0;
}
