// Media decoding on one hour of speech: each route of decode_to_mono_16k against the plain ffmpeg
// command line it stands beside, the decode-cache hit, and peak memory against the samples' size.
//
//   decode_bench [--runs N] [--minutes N] [--media-dir DIR]
//
// The speech (espeak-ng output looped to one hour, or the minutes asked, as m4a and as mp3) is made
// once into the media folder and reused. Each measurement runs in a forked child so its peak memory is its own.
#include <unistd.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "audio/decode.h"
#include "bench_tools.h"
#include "common/process.h"
#include "lib/data_root.h"

namespace {

namespace fs = std::filesystem;

// Crosses the pipe from the forked child as raw bytes, so it may hold only plain values: a string
// or vector would carry pointers into the child's memory.
struct Measurement {
  double seconds = 0;
  long peak_kib = 0;
  long long samples = 0;
  bool ok = false;
};

// `minutes` of speech in `extension`, made once.
fs::path speech_of(const fs::path& folder, int minutes, const std::string& extension,
                   const std::vector<std::string>& codec) {
  const fs::path path = folder / ("speech-" + std::to_string(minutes) + "min." + extension);
  if (fs::exists(path)) return path;
  const fs::path voice = folder / "speech.wav";
  if (!fs::exists(voice)) {
    bench::run_tool("/usr/bin/espeak-ng",
                    {"-w", voice.string(),
                     "Good morning. This is a recording of an interview about local speech recognition. "
                     "We talk about timing, speakers and transcripts, and then we talk some more."});
  }
  // ffmpeg writes under a temporary name and the rename comes only after success, so an
  // interrupted run does not leave a half-made file that the check above would reuse. The
  // extension stays last because ffmpeg picks the container from it.
  const fs::path temp = folder / ("making." + extension);
  // -stream_loop -1 stands before -i because it is an input option and repeats the voice without
  // end; -t after the input is what stops the output, at 3600 seconds for 60 minutes.
  std::vector<std::string> arguments{"-hide_banner", "-loglevel", "error",        "-y", "-stream_loop",
                                     "-1",           "-i",        voice.string(), "-t", std::to_string(minutes * 60)};
  arguments.insert(arguments.end(), codec.begin(), codec.end());
  arguments.push_back(temp.string());
  std::printf("making %s ...\n", path.filename().c_str());
  std::fflush(stdout);
  if (!bench::run_tool("/usr/bin/ffmpeg", arguments)) std::exit(1);
  fs::rename(temp, path);
  return path;
}

// Runs `work` in a forked child; the child reports its time, its peak resident memory and a count.
Measurement measure(const std::function<long long()>& work) {
  int report[2];
  if (::pipe(report) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    const auto start = std::chrono::steady_clock::now();
    const long long count = work();
    Measurement result;
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in KiB. RUSAGE_SELF covers this child alone and not the programs it
    // starts.
    result.peak_kib = usage.ru_maxrss;
    result.samples = count;
    result.ok = count >= 0;
    (void)!::write(report[1], &result, sizeof result);
    ::_exit(0);
  }
  ::close(report[1]);
  Measurement result;
  // A child that dies before writing closes its end of the pipe, so the read comes back short and
  // the result falls back to zeros with ok false. This works only because the parent has closed
  // its own write end first.
  if (::read(report[0], &result, sizeof result) != sizeof result) result = {};
  ::close(report[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return result;
}

// Sorts whole measurements by time, so the peak and sample count printed belong to the very run
// whose time is the median. With 3 runs it takes index 1, with 4 index 2, the slower of the middle
// pair; runs must be at least 1.
Measurement median_of(int runs, const std::function<Measurement()>& once) {
  std::vector<Measurement> all;
  for (int i = 0; i < runs; ++i) all.push_back(once());
  std::sort(all.begin(), all.end(), [](const Measurement& a, const Measurement& b) { return a.seconds < b.seconds; });
  return all[all.size() / 2];
}

long long our_decode(const fs::path& file) {
  auto samples = audio::decode_to_mono_16k(file.string());
  if (!samples) {
    std::fprintf(stderr, "decode failed: %s\n", samples.error().c_str());
    return -1;
  }
  return static_cast<long long>(samples->size());
}

// The ffmpeg command line of the ffmpeg route, its output read and dropped.
long long plain_ffmpeg(const fs::path& file) {
  long long bytes = 0;
  auto ffmpeg = common::shipped_program("ffmpeg");
  auto run = common::run_process(*ffmpeg,
                                 {"-hide_banner", "-loglevel", "error", "-i", file.string(), "-f", "f32le", "-ac", "1",
                                  "-ar", "16000", "-acodec", "pcm_f32le", "-"},
                                 [&bytes](std::string_view chunk) { bytes += static_cast<long long>(chunk.size()); });
  // Samples are 32-bit floats in one channel, so four bytes make one: an hour at 16,000 Hz is
  // 230,400,000 bytes or 57,600,000 samples.
  return run && run->succeeded() ? bytes / 4 : -1;
}

// Deletes on disk under the app data folder; main sets XDG_DATA_HOME to a folder of the bench's
// own before the first call.
void clear_decode_cache() {
  auto root = lib::app_data_dir();
  if (root) fs::remove_all(*root / "native-decodes");
}

void print_row(const char* what, const Measurement& m) {
  const double samples_mib = m.samples * 4.0 / (1024 * 1024);
  std::printf("%-34s %8.3f s   peak %7.1f MiB   samples %lld (%.1f MiB)%s\n", what, m.seconds, m.peak_kib / 1024.0,
              m.samples, samples_mib, m.ok ? "" : "   FAILED");
}

void compare_route(const char* label, const fs::path& file, int runs, bool cached_route) {
  const Measurement ours = median_of(runs, [&] {
    // Clearing before every run keeps the second and later ones from being cache hits, and doing
    // it outside measure keeps the deletion out of the time.
    if (cached_route) clear_decode_cache();
    return measure([&] { return our_decode(file); });
  });
  const Measurement reference = median_of(runs, [&] { return measure([&] { return plain_ffmpeg(file); }); });
  std::printf("\n%s (%s)\n", label, file.filename().c_str());
  print_row("  decode_to_mono_16k", ours);
  print_row("  plain ffmpeg command line", reference);
  std::printf("  time ratio ours / ffmpeg            %.3f   (goal <= 1.10)\n", ours.seconds / reference.seconds);
  // Both sides of the ratio are in KiB: 57,600,000 samples make 225,000 KiB, so the goal allows a
  // peak of 270,000 KiB.
  const double samples_kib = ours.samples * 4.0 / 1024;
  std::printf("  peak memory / samples               %.3f   (goal <= 1.20)\n", ours.peak_kib / samples_kib);
  if (cached_route) {
    measure([&] { return our_decode(file); });  // make sure the cache is filled
    const Measurement hit = median_of(runs, [&] { return measure([&] { return our_decode(file); }); });
    print_row("  cache hit", hit);
    std::printf("  cache hit time                      %.1f ms   (goal < 150 ms)\n", hit.seconds * 1000);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  int minutes = 60;
  fs::path media_dir = fs::temp_directory_path() / "murmelo-decode-bench";
  // Arguments are read as pairs of key and value: an unknown key is passed over with its value,
  // and a last key without one is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    // atoi gives 0 for text that is no number, which max lifts to 1, so median_of does not get an
    // empty list.
    if (key == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    if (key == "--minutes") minutes = std::max(1, std::atoi(argv[i + 1]));
    if (key == "--media-dir") media_dir = argv[i + 1];
  }
  fs::create_directories(media_dir);
  // Set before the first measuring fork, so the measured children inherit it.
  const fs::path data_home = media_dir / "data";
  ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);

  const fs::path m4a = speech_of(media_dir, minutes, "m4a", {"-c:a", "aac", "-b:a", "64k"});
  const fs::path mp3 = speech_of(media_dir, minutes, "mp3", {"-c:a", "libmp3lame", "-b:a", "64k"});
  std::printf("%d minutes of speech, median of %d runs\n", minutes, runs);
  compare_route("decode helper route with the decode cache", m4a, runs, true);
  compare_route("ffmpeg route", mp3, runs, false);
  return 0;
}
