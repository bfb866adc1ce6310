// What a dictation take costs where the user waits or the capture thread must keep up: the capture
// callback per buffer, and at the release the gates and the WAV file of a long take.
//   dictation_bench [minutes of take, default 10]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "dictation/gates.h"
#include "dictation/microphone.h"
#include "dictation/take_file.h"

namespace {

using Clock = std::chrono::steady_clock;

double milliseconds_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int minutes = argc > 1 ? std::atoi(argv[1]) : 10;
  constexpr std::uint32_t kRate = 48000;
  constexpr std::size_t kFramesPerBuffer = 480;  // 10 ms, as a desktop sound server delivers
  const std::size_t buffers = static_cast<std::size_t>(minutes) * 60 * 100;

  // The capture callback: stereo 16-bit buffers into one growing take.
  std::vector<std::int16_t> buffer(kFramesPerBuffer * 2);
  for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<std::int16_t>((i * 7919) % 20000 - 10000);
  dictation::TakeSamples take;
  double slowest_us = 0;
  auto start = Clock::now();
  for (std::size_t i = 0; i < buffers; ++i) {
    const auto before = Clock::now();
    dictation::push_i16(buffer.data(), buffer.size(), 2, take);
    slowest_us = std::max(slowest_us, std::chrono::duration<double, std::micro>(Clock::now() - before).count());
  }
  const double capture_ms = milliseconds_since(start);
  std::printf("capture: %zu buffers of 10 ms stereo in %.1f ms (%.2f us a buffer, slowest %.1f us)\n", buffers,
              capture_ms, capture_ms * 1000 / static_cast<double>(buffers), slowest_us);

  // The release: gates over the whole take, then its file.
  start = Clock::now();
  const auto verdict = dictation::judge_take(take.samples, kRate, std::chrono::minutes(minutes));
  const double gates_ms = milliseconds_since(start);
  const auto path = std::filesystem::temp_directory_path() / "murmelo-dictation-bench.wav";
  start = Clock::now();
  auto file = dictation::write_take_file(path, take.samples, kRate);
  const double write_ms = milliseconds_since(start);
  if (!file) {
    std::fprintf(stderr, "dictation_bench: %s\n", file.error().c_str());
    return 1;
  }
  std::printf("release of a %d-minute take: gates %.1f ms (%s), WAV file %.1f ms (%.1f MB)\n", minutes, gates_ms,
              verdict == dictation::TakeVerdict::Keep ? "kept" : "dropped", write_ms,
              static_cast<double>(take.samples.size()) * 4 / 1e6);
  return 0;
}
