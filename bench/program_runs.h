#pragma once
// What the benchmarks that race one of our programs against a reference program share: making the
// speech they transcribe, and timing a child program with its peak memory.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

struct ProgramRun {
  double seconds = 0;
  long peak_kib = 0;
  bool ok = false;
};

// Runs a program to its end; prints its failure and answers false when it fails.
bool run_quietly(const std::string& program, const std::vector<std::string>& arguments);

// Spoken English (espeak-ng looped) as a 16 kHz mono 16-bit WAV of `seconds`, made once.
bool make_speech(const std::filesystem::path& wav, int seconds);

// Starts `argv` with its output sent to `log`, waits, and measures wall time and peak memory.
ProgramRun measure_program(const std::vector<std::string>& argv, const std::filesystem::path& log);

// The run with the median wall time.
template <class Run>
Run median(std::vector<Run> runs) {
  std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
  return runs[runs.size() / 2];
}

}  // namespace bench
