// murmelo-parakeet-helper: transcribes a 16 kHz mono 16-bit WAV file with a Parakeet model through
// whisper.cpp's Parakeet engine. Exit status 0 with one JSON object on standard output; 1 after any
// failure, with exactly one line on standard error.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "arguments.h"
#include "reply.h"
#include "transcriber.h"
#include "wav_input.h"

namespace {

// The model gives no language; the reply leaves it empty rather than guess.
constexpr const char* kDetectedLanguage = "";

std::expected<std::string, std::string> run(const std::vector<std::string>& arguments) {
  auto parsed = parakeet_helper::parse_arguments(arguments);
  if (!parsed) return std::unexpected(parsed.error());
  auto samples = parakeet_helper::read_wav_samples(parsed->audio_path);
  if (!samples) return std::unexpected(samples.error());
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::unexpected("find the program folder: " + error.message());
  auto words = parakeet_helper::transcribe(program.parent_path(), parakeet_helper::model_file(*parsed), *samples);
  if (!words) return std::unexpected(words.error());
  return parakeet_helper::reply_json(*words, kDetectedLanguage);
}

// One write, so the text never interleaves with anything else.
void write_fully(int fd, std::string text) {
  text += '\n';
  const char* at = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, at, left);
    if (written <= 0) return;
    at += written;
    left -= static_cast<std::size_t>(written);
  }
}

// OpenMP threads that spin while they wait starve everything else on a busy desktop, and a run of
// the engine waits between every step: on a loaded machine a run took a hundred times longer. The
// policy is read when the OpenMP library loads, before main, so the program starts itself again
// with it set (unless the caller chose one).
void ensure_passive_waiting(char** argv) {
  if (std::getenv("OMP_WAIT_POLICY") != nullptr) return;
  ::setenv("OMP_WAIT_POLICY", "passive", 1);
  ::execv("/proc/self/exe", argv);  // returns only on failure: then run as we are
}

}  // namespace

int main(int argc, char** argv) {
  ensure_passive_waiting(argv);
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::expected<std::string, std::string> outcome;
  try {
    outcome = run(arguments);
  } catch (const std::exception& error) {
    outcome = std::unexpected(std::string(error.what()));
  }
  if (!outcome) {
    write_fully(STDERR_FILENO, outcome.error());
    return 1;
  }
  write_fully(STDOUT_FILENO, *outcome);
  return 0;
}
