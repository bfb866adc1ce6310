// Transcription speed: whisper.cpp's own command-line program against our job, from command to
// saved transcript, on the same speech file, the same model file and the same parameters (beam
// search with 5 beams and best-of 5, 4 threads, token timestamps, no flash attention, language
// detection, no-speech threshold 0.45).
//
//   transcription_bench [--minutes N | --seconds N] [--runs N] [--model base|tiny] [--work DIR] [--gpu]
//
// Both sides run on the CPU, or with --gpu both on the first GPU that ggml's Vulkan backend finds
// (our job in GPU mode, whisper-cli with its GPU on); without a GPU device the benchmark stops. Mesa's
// software device counts only when named: GGML_VK_VISIBLE_DEVICES=0 transcription_bench --gpu.
//
// The speech (espeak-ng looped to the length asked, 16 kHz mono WAV, default 10 minutes) and a model
// with the real dimensions of "base" (or "tiny") but random weights are made once into the work
// folder and reused. A GPU run on Mesa's software device is slow: a clip of seconds keeps it short.
// Each side runs in a process of its own, so its peak memory is its own; with several runs the
// sides alternate and the medians are printed, so a busy machine weighs on both alike.
//
// Random weights fail every quality check, so whisper.cpp retries each 30 s window at every
// temperature on both sides: the runs take minutes, much longer than a trained model would.
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_table.h"
#include "common/process.h"
#include "history/db.h"
#include "lib/app.h"
#include "lib/dispatcher.h"
#include "lib/runtime.h"
#include "program_runs.h"
#include "transcription/gpu_device.h"
#include "transcription/types.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Measurement : bench::ProgramRun {
  double first_event_ms = -1;   // the first "transcription:progress" (percent 0)
  double first_ticker_ms = -1;  // the first event of the 500 ms ticker
};

// The smallest host our commands need: events are timed, answers come back through a queue.
class BenchApp : public lib::App {
 public:
  explicit BenchApp(Clock::time_point start) : start_(start) {}

  void emit(std::string_view event, const common::Json& payload) override {
    if (event != "transcription:progress") return;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start_).count();
    std::lock_guard lock(mutex_);
    if (first_event_ms < 0) {
      first_event_ms = ms;
    } else if (first_ticker_ms < 0) {
      first_ticker_ms = ms;
    }
    (void)payload;
  }
  void run_on_event_loop(std::function<void()> task) override {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    posted_.notify_all();
  }
  void request_exit(int) override {}
  std::string version() const override { return MURMELO_VERSION; }
  lib::ManagedState& state() override { return state_; }
  lib::Runtime& runtime() override { return runtime_; }

  void pump_until(const std::function<bool()>& done) {
    while (!done()) {
      std::unique_lock lock(mutex_);
      posted_.wait(lock, [this] { return !tasks_.empty(); });
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
    }
  }

  double first_event_ms = -1;
  double first_ticker_ms = -1;

 private:
  Clock::time_point start_;
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> tasks_;
  lib::ManagedState state_;
  lib::Runtime runtime_;
};

// What our side runs: the model is installed under `model_size`'s file name before the job starts.
struct OurSide {
  fs::path wav;
  fs::path model;
  std::string model_size;
  fs::path data_home;
  std::string gpu_mode;
};

// Our side, in its own process: one start_transcription from command to saved transcript, in GPU
// mode "metal" (the GPU first) or "cpu".
int run_our_side(const OurSide& side) {
  const fs::path& data_home = side.data_home;
  const std::string& gpu_mode = side.gpu_mode;
  fs::remove_all(data_home);
  fs::create_directories(data_home / "Murmelo" / "models");
  fs::create_symlink(side.model, data_home / "Murmelo" / "models" / ("ggml-" + side.model_size + ".bin"));
  ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);

  const auto start = Clock::now();
  BenchApp app(start);
  app.state().manage(std::make_shared<transcription::TranscriptionState>());
  auto connection = history::open(data_home / "history.db");
  if (!connection) {
    std::fprintf(stderr, "history: %s\n", connection.error().c_str());
    return 1;
  }
  app.state().manage(std::make_shared<history::HistoryDb>(std::move(*connection)));
  std::optional<common::Result<common::Json>> answer;
  const common::Json args{{"jobId", "job_bench"}, {"path", side.wav.string()}, {"model", side.model_size},
                          {"language", "auto"},   {"sensitivity", "medium"},   {"gpuMode", gpu_mode}};
  lib::handle_invocation(app, commands::command_table(), {"start_transcription", args, "main"},
                         [&answer](common::Result<common::Json> outcome) { answer = std::move(outcome); });
  app.pump_until([&] { return answer.has_value(); });
  if (!*answer) {
    std::fprintf(stderr, "job failed: %s\n", answer->error().c_str());
    return 1;
  }
  if (gpu_mode != "cpu") {
    const auto used = transcription::last_gpu_use();
    if (!used.device) {
      std::fprintf(stderr, "the job found no GPU device and ran on the CPU\n");
      return 1;
    }
    std::printf("device=%s\n", used.device->description.c_str());
  }
  std::printf("first_event_ms=%.1f first_ticker_ms=%.1f\n", app.first_event_ms, app.first_ticker_ms);
  return 0;
}

// Our side's timings, and the GPU it ran on (empty on the CPU).
std::string read_our_timings(const fs::path& log, Measurement& ours) {
  std::string device;
  if (std::FILE* file = std::fopen(log.c_str(), "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, file)) {
      std::sscanf(line, "first_event_ms=%lf first_ticker_ms=%lf", &ours.first_event_ms, &ours.first_ticker_ms);
      if (std::string_view text(line); text.starts_with("device=")) device = text.substr(7, text.find('\n') - 7);
    }
    std::fclose(file);
  }
  return device;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 10 * 60;
  int runs = 1;
  std::string model_size = "base";
  fs::path work = fs::path(MURMELO_BENCH_WORK_DIR);
  bool gpu = false;
  for (int i = 1; i < argc; i += 2) {
    const std::string key = argv[i];
    if (key == "--gpu") {
      gpu = true;
      --i;
    } else if (i + 1 >= argc) {
      break;
    } else if (key == "--minutes")
      seconds = std::atoi(argv[i + 1]) * 60;
    else if (key == "--seconds")
      seconds = std::atoi(argv[i + 1]);
    else if (key == "--model")
      model_size = argv[i + 1];
    else if (key == "--runs")
      runs = std::max(1, std::atoi(argv[i + 1]));
    else if (key == "--work")
      work = argv[i + 1];
    else if (key == "--our-side" && i + 5 < argc)
      return run_our_side({argv[i + 1], argv[i + 2], argv[i + 3], argv[i + 4], argv[i + 5]});
  }
  if (seconds <= 0 || (model_size != "base" && model_size != "tiny")) {
    std::fprintf(stderr,
                 "usage: transcription_bench [--minutes N | --seconds N] [--runs N] [--model base|tiny] "
                 "[--work DIR] [--gpu]\n");
    return 2;
  }
  const fs::path bin = MURMELO_BIN_DIR;
  common::set_program_dir_override(bin);
  fs::create_directories(work);
  // The job takes absolute media paths only.
  work = fs::absolute(work);
  const fs::path wav = work / ("speech-" + std::to_string(seconds) + "s.wav");
  const fs::path model = work / ("ggml-" + model_size + "-random.bin");
  if (!bench::make_speech(wav, seconds)) return 1;
  if (!fs::exists(model) && !bench::run_quietly((bin / "murmelo-whisper-model-gen").string(),
                                                {"--preset", model_size, "--output", model.string()})) {
    return 1;
  }

  std::printf(
      "Transcription of %d s of speech, model with the dimensions of \"%s\" (random weights),\n"
      "beam search 5, best-of 5, 4 threads, on the %s. Random weights make whisper.cpp retry every 30 s\n"
      "window at every temperature on both sides, so each run takes minutes.\n",
      seconds, model_size.c_str(), gpu ? "GPU (Vulkan)" : "CPU");
  std::fflush(stdout);

  // whisper-cli opens on the GPU unless told not to; ours follows the job's GPU mode.
  std::vector<std::string> reference_command = {(bin / "whisper-cli").string(),
                                                "-m",
                                                model.string(),
                                                "-f",
                                                wav.string(),
                                                "-t",
                                                "4",
                                                "-bs",
                                                "5",
                                                "-bo",
                                                "5",
                                                "-l",
                                                "auto",
                                                "-nfa",
                                                "-nth",
                                                "0.45",
                                                "-ojf",
                                                "-of",
                                                (work / "whisper-cli-out").string(),
                                                "-np"};
  if (!gpu) reference_command.push_back("-ng");
  std::vector<Measurement> references;
  std::vector<Measurement> ours_runs;
  std::string device;
  for (int run = 0; run < runs; ++run) {
    references.push_back({bench::measure_program(reference_command, work / "whisper-cli.log")});
    Measurement ours{bench::measure_program({"/proc/self/exe", "--our-side", wav.string(), model.string(), model_size,
                                             (work / "data").string(), gpu ? "metal" : "cpu"},
                                            work / "ours.log")};
    device = read_our_timings(work / "ours.log", ours);
    ours_runs.push_back(ours);
    if (!references.back().ok || !ours.ok) {
      std::printf("a run failed (whisper-cli %s, ours %s); see the logs in %s\n",
                  references.back().ok ? "ok" : "FAILED", ours.ok ? "ok" : "FAILED", work.c_str());
      return 1;
    }
    std::printf("run %d: whisper-cli %.1f s, start_transcription %.1f s\n", run + 1, references.back().seconds,
                ours.seconds);
    std::fflush(stdout);
  }
  const Measurement reference = bench::median(references);
  const Measurement ours = bench::median(ours_runs);
  std::printf("whisper-cli:         %8.1f s wall, peak %7.1f MiB\n", reference.seconds, reference.peak_kib / 1024.0);
  std::printf("start_transcription: %8.1f s wall, peak %7.1f MiB (to the saved transcript)\n", ours.seconds,
              ours.peak_kib / 1024.0);
  if (gpu) std::printf("GPU: %s\n", device.c_str());
  std::printf("ratio ours / whisper-cli: %.3f (goal: at most 1.03)\n", ours.seconds / reference.seconds);
  std::printf("first progress event after %.1f ms (percent 0), first ticker event after %.1f ms\n", ours.first_event_ms,
              ours.first_ticker_ms);
  return 0;
}
