// The speaker helper on one hour of a two-voice dialogue: wall time against the audio's length and
// peak memory, with the speaker count given and left to the helper, and how many segments got the
// speaker the script gave them.
//
//   speaker_bench [--work-dir DIR]
//
// The dialogue (six alternating espeak-ng turns of two voices, looped to an hour, 16 kHz mono
// 16-bit WAV) is made once into the work folder and reused. Goals: under 1/20 of real time, under
// 300 MB.
#include <unistd.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench_tools.h"
#include "common/json.h"
#include "common/process.h"
#include "spoken_dialogue.h"

namespace {

namespace fs = std::filesystem;

using spoken_dialogue::kSlotMs;
using spoken_dialogue::kSpeechMs;
using spoken_dialogue::kTurns;
constexpr int kRepeats = 134;  // 134 x 27 s: just over an hour

fs::path dialogue_hour(const fs::path& folder) {
  const fs::path path = folder / "dialogue-1h.wav";
  if (fs::exists(path)) return path;
  const fs::path once = folder / "dialogue-once.wav";
  if (const auto written = spoken_dialogue::write(once); !written) {
    std::fprintf(stderr, "%s\n", written.error().c_str());
    std::exit(1);
  }
  const fs::path temp = folder / "making.wav";
  if (!bench::run_tool("/usr/bin/sox", {once.string(), temp.string(), "repeat", std::to_string(kRepeats - 1)}))
    std::exit(1);
  fs::rename(temp, path);
  return path;
}

fs::path write_request(const fs::path& folder, const fs::path& audio) {
  common::Json segments = common::Json::array();
  for (int i = 0; i < kTurns * kRepeats; ++i) {
    const std::int64_t start = static_cast<std::int64_t>(i) * kSlotMs;
    segments.push_back({{"idx", i}, {"startMs", start + 100}, {"endMs", start + kSpeechMs}, {"text", "words"}});
  }
  const fs::path path = folder / "request.json";
  FILE* file = std::fopen(path.c_str(), "w");
  const std::string text = common::dump_compact({{"audioPath", audio.string()}, {"segments", segments}});
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
  return path;
}

struct Outcome {
  double seconds = 0;
  long peak_kib = 0;
  std::string output;
  bool ok = false;
};

// Runs the helper in a forked child, so the peak memory read is the helper's alone.
Outcome run_helper(const fs::path& helper, const std::vector<std::string>& arguments) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipe_fds[1], STDOUT_FILENO);
    ::close(pipe_fds[0]);
    std::vector<char*> argv{const_cast<char*>(helper.c_str())};
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv(helper.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  Outcome outcome;
  char buffer[65536];
  for (ssize_t got; (got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) outcome.output.append(buffer, got);
  ::close(pipe_fds[0]);
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  outcome.peak_kib = usage.ru_maxrss;
  outcome.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return outcome;
}

// The share of segments whose speaker matches the script's voice, under the best naming of ids.
double agreement(const common::Json& speakers) {
  std::map<std::pair<std::int64_t, int>, int> together;
  for (std::size_t i = 0; i < speakers.size(); ++i) {
    if (speakers[i].is_number()) ++together[{speakers[i].get<std::int64_t>(), static_cast<int>(i % 2)}];
  }
  std::map<std::int64_t, int> best;
  for (const auto& [key, count] : together) best[key.first] = std::max(best[key.first], count);
  int matched = 0;
  for (const auto& [id, count] : best) matched += count;
  return speakers.empty() ? 0 : static_cast<double>(matched) / static_cast<double>(speakers.size());
}

}  // namespace

int main(int argc, char** argv) {
  fs::path work = MURMELO_BENCH_WORK_DIR;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--work-dir") work = argv[i + 1];
  }
  fs::create_directories(work);
  const fs::path audio = dialogue_hour(work);
  const fs::path request = write_request(work, audio);
  const fs::path helper = fs::path(MURMELO_BIN_DIR) / "murmelo-speaker-helper";
  const double audio_secs = kTurns * kRepeats * kSlotMs / 1000.0;
  std::printf("audio: %.0f s, %d segments\n", audio_secs, kTurns * kRepeats);
  for (const bool told : {true, false}) {
    std::vector<std::string> arguments{"--request", request.string(), "--download-base", (work / "cache").string()};
    if (told) arguments.insert(arguments.end(), {"--expected-speakers", "2"});
    const Outcome outcome = run_helper(helper, arguments);
    if (!outcome.ok) {
      std::printf("%s: the helper failed\n", told ? "two speakers given" : "count left to the helper");
      return 1;
    }
    const common::Json answer = common::Json::parse(outcome.output);
    std::printf(
        "%-26s %7.2f s  (1/%.0f of real time; goal 1/20)  peak %6.1f MB (goal 300)  speakers %lld  "
        "agreement %.1f%%\n",
        told ? "two speakers given:" : "count left to the helper:", outcome.seconds, audio_secs / outcome.seconds,
        outcome.peak_kib / 1024.0, answer["speakerCount"].get<long long>(), 100 * agreement(answer["segmentSpeakers"]));
  }
  return 0;
}
