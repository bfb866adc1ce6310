// murmelo-decode-helper: decodes the first audio track of a media file into a 16-bit PCM WAV file
// at a requested sample rate and channel count. Exit status 0 after a complete decode, with
// nothing printed; 1 after any failure, with exactly one line on standard error.
#include <unistd.h>

#include <exception>
#include <string>
#include <vector>

#include "arguments.h"
#include "media_decoder.h"

namespace {

std::expected<void, std::string> run(const std::vector<std::string>& arguments) {
  auto parsed = decode_helper::parse_arguments(arguments);
  if (!parsed) return std::unexpected(parsed.error());
  return decode_helper::decode_to_wav(parsed->input_path, parsed->output_path, parsed->sample_rate, parsed->channels);
}

// One write, so the line never interleaves with anything else.
void print_error_line(std::string text) {
  text += '\n';
  const char* at = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t written = ::write(STDERR_FILENO, at, left);
    if (written <= 0) return;
    at += written;
    left -= static_cast<std::size_t>(written);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::expected<void, std::string> outcome;
  try {
    outcome = run(arguments);
  } catch (const std::exception& error) {
    outcome = std::unexpected(std::string(error.what()));
  }
  if (outcome) return 0;
  print_error_line(outcome.error());
  return 1;
}
