// Parakeet speed: whisper.cpp's own parakeet-cli against our murmelo-parakeet-helper on the same
// 16 kHz WAV file and the same model file, with the same number of threads.
//
//   parakeet_bench [--minutes N | --seconds N] [--runs N] [--model 0.6b|test] [--work DIR]
//
// The speech (espeak-ng looped to N minutes, default 5) and a model with the dimensions of
// parakeet-tdt-0.6b-v3 but random weights (about 2.4 GB), or with --model test the tests' small
// model, are made once into the work folder and reused. Each program runs in a process of its own, so its peak memory
// is its own; with several runs the two alternate and the medians are printed, so a busy machine weighs on both alike.
// Both run with OpenMP's passive waiting, which the helper always uses.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "program_runs.h"

namespace {

namespace fs = std::filesystem;

// The helper's own choice: every core, at most 8.
std::string helper_threads() { return std::to_string(std::clamp(std::thread::hardware_concurrency(), 1u, 8u)); }

}  // namespace

int main(int argc, char** argv) {
  int seconds = 5 * 60;
  int runs = 1;
  std::string preset = "0.6b";
  fs::path work = fs::path(MURMELO_BENCH_WORK_DIR);
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    if (key == "--minutes") {
      seconds = std::max(1, std::atoi(argv[i + 1])) * 60;
    } else if (key == "--seconds") {
      seconds = std::max(1, std::atoi(argv[i + 1]));
    } else if (key == "--model") {
      preset = argv[i + 1];
    } else if (key == "--runs") {
      runs = std::max(1, std::atoi(argv[i + 1]));
    } else if (key == "--work") {
      work = argv[i + 1];
    }
  }
  if (preset != "0.6b" && preset != "test") {
    std::fprintf(stderr,
                 "usage: parakeet_bench [--minutes N | --seconds N] [--runs N] [--model 0.6b|test] [--work DIR]\n");
    return 2;
  }
  const fs::path bin = MURMELO_BIN_DIR;
  work = fs::absolute(work);
  const fs::path model_dir = work / ("model-" + preset);
  fs::create_directories(model_dir);
  const fs::path wav = work / ("speech-" + std::to_string(seconds) + "s.wav");
  // The name the helper looks for in its model folder.
  const fs::path model = model_dir / "parakeet-tdt-0.6b-v3-f16.bin";
  if (!bench::make_speech(wav, seconds)) return 1;
  if (!fs::exists(model) && !bench::run_quietly(MURMELO_PYTHON3, {MURMELO_PARAKEET_MODEL_GEN, "--preset", preset,
                                                                  "--output", model.string()})) {
    return 1;
  }

  // The helper always waits passively (it sets OMP_WAIT_POLICY unless given one); both sides get it.
  ::setenv("OMP_WAIT_POLICY", "passive", 1);
  const std::string threads = helper_threads();
  std::printf(
      "Parakeet transcription of %d s of speech, model with the dimensions of %s\n"
      "(random weights, 32-bit floats), %s threads, CPU.\n",
      seconds, preset == "test" ? "the tests' small model" : "parakeet-tdt-0.6b-v3", threads.c_str());
  std::fflush(stdout);

  std::vector<bench::ProgramRun> references;
  std::vector<bench::ProgramRun> ours;
  for (int run = 0; run < runs; ++run) {
    references.push_back(bench::measure_program(
        {(bin / "parakeet-cli").string(), "-m", model.string(), "-f", wav.string(), "-t", threads, "-ng", "-np"},
        work / "parakeet-cli.log"));
    ours.push_back(bench::measure_program(
        {(bin / "murmelo-parakeet-helper").string(), "--model-id", "parakeet-tdt-0.6b-v3", "--model-dir",
         model.parent_path().string(), "--audio-path", wav.string(), "--language", "auto"},
        work / "helper.log"));
    if (!references.back().ok || !ours.back().ok) {
      std::printf("a run failed (parakeet-cli %s, helper %s); see the logs in %s\n",
                  references.back().ok ? "ok" : "FAILED", ours.back().ok ? "ok" : "FAILED", work.c_str());
      return 1;
    }
    std::printf("run %d: parakeet-cli %.1f s, murmelo-parakeet-helper %.1f s\n", run + 1, references.back().seconds,
                ours.back().seconds);
    std::fflush(stdout);
  }
  const auto reference = bench::median(references);
  const auto helper = bench::median(ours);
  std::printf("parakeet-cli:            %8.1f s wall, peak %7.1f MiB\n", reference.seconds,
              reference.peak_kib / 1024.0);
  std::printf("murmelo-parakeet-helper: %8.1f s wall, peak %7.1f MiB\n", helper.seconds, helper.peak_kib / 1024.0);
  std::printf("ratio helper / parakeet-cli: %.3f (goal: at most 1.05)\n", helper.seconds / reference.seconds);
  return 0;
}
