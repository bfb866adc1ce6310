// The speaker helper judged on a battery of voices and timed on one hour of a two-voice dialogue.
//
//   speaker_bench [--work-dir DIR] [--helper PATH] [--cases N] [--repeats N]
//
// --cases runs only the battery's first N cases, --repeats makes the long dialogue N times the six
// turns of 27 s (default 134, just over an hour): the test command runs the smallest of both.
//
// The battery (tools/spoken-dialogue/voice_battery.h: single voices, pairs and trios, all without
// a speaker count) and the six-turn dialogue (with and without a count) are judged by how many
// speakers the helper finds and how many segments land on their voice. The hour (the dialogue
// looped, 16 kHz mono 16-bit WAV) is timed against real time, with its peak memory. Spoken
// material is made once into the work folder, under each case's name, and reused; delete the
// folder after changing a case's script. Goals: every single voice one speaker; every pair of clearly different voices
// the right count with every segment right; the hour within 1/500 of real time and under 100 MB.
#include <unistd.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_tools.h"
#include "common/files.h"
#include "common/json.h"
#include "conversation.h"
#include "spoken_dialogue.h"
#include "voice_battery.h"

namespace {

namespace fs = std::filesystem;
using spoken_dialogue::SpokenSegment;

constexpr int kHourRepeats = 134;  // 134 x 27 s: just over an hour

[[noreturn]] void give_up(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  std::exit(1);
}

// The six-turn dialogue's turns as segments: low voice on even turns, high voice on odd ones.
std::vector<SpokenSegment> dialogue_segments(int repeats) {
  std::vector<SpokenSegment> segments;
  for (int i = 0; i < spoken_dialogue::kTurns * repeats; ++i) {
    const std::int64_t start = static_cast<std::int64_t>(i) * spoken_dialogue::kSlotMs;
    segments.push_back({static_cast<std::size_t>(i % 2), start + 100, start + spoken_dialogue::kSpeechMs});
  }
  return segments;
}

fs::path dialogue_once(const fs::path& folder) {
  const fs::path path = folder / "dialogue-once.wav";
  if (fs::exists(path)) return path;
  if (const auto written = spoken_dialogue::write(path); !written) give_up(written.error());
  return path;
}

fs::path dialogue_repeated(const fs::path& folder, int repeats) {
  const fs::path path = folder / ("dialogue-x" + std::to_string(repeats) + ".wav");
  if (fs::exists(path)) return path;
  const fs::path temp = folder / "making.wav";
  if (!bench::run_tool("/usr/bin/sox",
                       {dialogue_once(folder).string(), temp.string(), "repeat", std::to_string(repeats - 1)}))
    std::exit(1);
  fs::rename(temp, path);
  return path;
}

// A case's name as a file name: letters and digits kept, anything else a dash.
std::string file_name_of(const std::string& name) {
  std::string file = "case-";
  for (const char c : name) file += std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
  return file;
}

// A battery case's audio and segments, made once: the segments are kept beside the audio.
std::vector<SpokenSegment> spoken_case(const spoken_dialogue::Conversation& conversation, const fs::path& audio) {
  const fs::path times = fs::path(audio).replace_extension(".segments.json");
  std::vector<SpokenSegment> segments;
  if (fs::exists(audio) && fs::exists(times)) {
    const auto text = common::read_file(times);
    if (!text) give_up(text.error());
    for (const auto& item : common::Json::parse(*text)) {
      segments.push_back({item[0].get<std::size_t>(), item[1].get<std::int64_t>(), item[2].get<std::int64_t>()});
    }
    return segments;
  }
  auto spoken = spoken_dialogue::speak(conversation, audio);
  if (!spoken) give_up(conversation.name + ": " + spoken.error());
  common::Json items = common::Json::array();
  for (const auto& segment : *spoken) items.push_back({segment.voice, segment.start_ms, segment.end_ms});
  if (const auto written = common::write_file_atomic(times, common::dump_compact(items)); !written) {
    give_up(written.error());
  }
  return *spoken;
}

fs::path write_request(const fs::path& path, const fs::path& audio, const std::vector<SpokenSegment>& spoken) {
  common::Json segments = common::Json::array();
  for (std::size_t i = 0; i < spoken.size(); ++i) {
    segments.push_back({{"idx", i}, {"startMs", spoken[i].start_ms}, {"endMs", spoken[i].end_ms}, {"text", "words"}});
  }
  const auto written =
      common::write_file_atomic(path, common::dump_compact({{"audioPath", audio.string()}, {"segments", segments}}));
  if (!written) give_up(written.error());
  return path;
}

struct Outcome {
  double seconds = 0;
  long peak_kib = 0;
  common::Json answer;
};

// Runs the helper in a forked child, so the peak memory read is the helper's alone.
Outcome run_helper(const fs::path& helper, const std::vector<std::string>& arguments) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) give_up("pipe failed");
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
  std::string output;
  char buffer[65536];
  for (ssize_t got; (got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, got);
  ::close(pipe_fds[0]);
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  Outcome outcome;
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  outcome.peak_kib = usage.ru_maxrss;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) give_up("the helper failed on " + arguments.at(1));
  outcome.answer = common::Json::parse(output);
  return outcome;
}

struct Helper {
  fs::path program;
  fs::path cache;

  Outcome run(const fs::path& request, std::optional<int> count) const {
    std::vector<std::string> arguments{"--request", request.string(), "--download-base", cache.string()};
    if (count) arguments.insert(arguments.end(), {"--expected-speakers", std::to_string(*count)});
    return run_helper(program, arguments);
  }
};

spoken_dialogue::CaseScore judge(const Outcome& outcome, const std::vector<SpokenSegment>& segments) {
  std::vector<std::optional<std::int64_t>> speakers;
  for (const auto& speaker : outcome.answer["segmentSpeakers"]) {
    speakers.push_back(speaker.is_number() ? std::optional(speaker.get<std::int64_t>()) : std::nullopt);
  }
  return spoken_dialogue::score(segments, speakers, outcome.answer["speakerCount"].get<std::size_t>());
}

struct Tally {
  int cases = 0;
  int right_count = 0;
  int all_segments_right = 0;
};

void print_tally(const char* what, const Tally& tally) {
  std::printf("  %-42s %2d of %2d right count, %2d of %2d with every segment right\n", what, tally.right_count,
              tally.cases, tally.all_segments_right, tally.cases);
}

void run_battery(const Helper& helper, const fs::path& folder, std::size_t case_limit) {
  Tally singles, distinct_pairs, similar_pairs, trios;
  std::size_t segments = 0, segments_right = 0;
  double audio_secs = 0, helper_secs = 0;
  std::printf("%-40s %6s %7s %8s %9s\n", "battery, no count given", "audio", "voices", "speakers", "segments");
  const auto cases = spoken_dialogue::full_battery();
  for (std::size_t i = 0; i < std::min(cases.size(), case_limit); ++i) {
    const auto& conversation = cases[i].conversation;
    const fs::path audio = folder / (file_name_of(conversation.name) + ".wav");
    const auto spoken = spoken_case(conversation, audio);
    const Outcome outcome = helper.run(write_request(folder / "case-request.json", audio, spoken), std::nullopt);
    const auto result = judge(outcome, spoken);
    const double secs = static_cast<double>(spoken.back().end_ms) / 1000;
    std::printf("%-40s %5.0fs %7zu %8zu %4zu of %2zu%s\n", conversation.name.c_str(), secs, result.voices,
                result.speakers, result.segments_right, result.segments,
                result.speakers == result.voices ? "" : "   <- wrong count");
    Tally& tally = result.voices == 1                                    ? singles
                   : result.voices == 3                                  ? trios
                   : cases[i].mix == spoken_dialogue::VoiceMix::Distinct ? distinct_pairs
                                                                         : similar_pairs;
    ++tally.cases;
    tally.right_count += result.speakers == result.voices;
    tally.all_segments_right += result.speakers == result.voices && result.segments_right == result.segments;
    segments += result.segments;
    segments_right += result.segments_right;
    audio_secs += secs;
    helper_secs += outcome.seconds;
  }
  std::printf("summary:\n");
  std::printf("  single voices kept as one speaker:         %2d of %2d (goal: all)\n", singles.right_count,
              singles.cases);
  print_tally("pairs of clearly different voices:", distinct_pairs);
  print_tally("pairs of similar voices (may merge):", similar_pairs);
  print_tally("trios:", trios);
  std::printf("  segments on the right voice:               %zu of %zu (%.1f%%)\n", segments_right, segments,
              100.0 * static_cast<double>(segments_right) / static_cast<double>(segments));
  std::printf("  helper time on the battery:                %.2f s for %.0f s of audio\n", helper_secs, audio_secs);
}

void run_dialogue(const Helper& helper, const fs::path& folder) {
  const auto segments = dialogue_segments(1);
  const fs::path request = write_request(folder / "dialogue-request.json", dialogue_once(folder), segments);
  for (const std::optional<int> count : {std::optional<int>(2), std::optional<int>()}) {
    const auto result = judge(helper.run(request, count), segments);
    std::printf("six-turn dialogue, %-22s speakers %zu, segments right %zu of %zu\n",
                count ? "two speakers given:" : "no count given:", result.speakers, result.segments_right,
                result.segments);
  }
}

void run_long_dialogue(const Helper& helper, const fs::path& folder, int repeats) {
  const auto segments = dialogue_segments(repeats);
  const fs::path request = write_request(folder / "long-request.json", dialogue_repeated(folder, repeats), segments);
  const double audio_secs = repeats * spoken_dialogue::kTurns * spoken_dialogue::kSlotMs / 1000.0;
  std::printf("the dialogue %d times over (%.0f s, %zu segments):\n", repeats, audio_secs, segments.size());
  for (const std::optional<int> count : {std::optional<int>(2), std::optional<int>()}) {
    const Outcome outcome = helper.run(request, count);
    const auto result = judge(outcome, segments);
    std::printf(
        "  %-22s %6.2f s (1/%.0f of real time; goal 1/500)  peak %5.1f MB (goal 100)  speakers %zu  segments "
        "right %.1f%%\n",
        count ? "two speakers given:" : "no count given:", outcome.seconds, audio_secs / outcome.seconds,
        static_cast<double>(outcome.peak_kib) / 1024.0, result.speakers,
        100.0 * static_cast<double>(result.segments_right) / static_cast<double>(result.segments));
  }
}

}  // namespace

int main(int argc, char** argv) {
  fs::path work = MURMELO_BENCH_WORK_DIR;
  Helper helper{fs::path(MURMELO_BIN_DIR) / "murmelo-speaker-helper", {}};
  std::size_t case_limit = SIZE_MAX;
  int repeats = kHourRepeats;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    if (key == "--work-dir") work = argv[i + 1];
    if (key == "--helper") helper.program = argv[i + 1];
    if (key == "--cases") case_limit = std::strtoul(argv[i + 1], nullptr, 10);
    if (key == "--repeats") repeats = std::max(1, std::atoi(argv[i + 1]));
  }
  fs::create_directories(work);
  // A fresh parameters file each run, so the helper's built-in values are the ones measured.
  helper.cache = work / "cache";
  fs::remove_all(helper.cache);
  run_battery(helper, work, case_limit);
  run_dialogue(helper, work);
  run_long_dialogue(helper, work, repeats);
  return 0;
}
