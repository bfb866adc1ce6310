// murmelo-speaker-helper: gives each segment of a transcript a speaker. Reads a request file that
// names a 16 kHz WAV file and lists the segments, diarizes the audio and prints one compact JSON
// answer on standard output. Exit status 0 after the answer; 1 after any failure, with exactly one
// line on standard error and nothing on standard output.
#include <unistd.h>

#include <exception>
#include <string>
#include <vector>

#include "arguments.h"
#include "common/files.h"
#include "diarizer.h"
#include "protocol.h"
#include "speaker_assignment.h"

namespace {

using namespace speaker_helper;

// An empty request is answered before any model or audio is touched.
constexpr const char* kEmptyAnswer = R"({"speakerCount":0,"segmentSpeakers":[],"speakerTurns":[]})";

common::Result<std::string> run(const std::vector<std::string>& arguments) {
  MU_TRY(const HelperArguments parsed, parse_arguments(arguments));
  MU_TRY(const std::string request_text, common::read_file(parsed.request_path));
  MU_TRY(const DiarizationRequest request, decode_request(request_text));
  if (request.segments.empty()) return std::string(kEmptyAnswer);

  MU_TRY(const auto diarizer, create_diarizer(DiarizerConfig{parsed.download_base, MURMELO_SPEAKER_HUB_ENDPOINT,
                                                             MURMELO_SPEAKER_MODEL_REPOSITORY}));
  MU_TRY(AudioInput audio, AudioInput::open(request.audio_path));
  std::optional<DiarizeOptions> options;
  if (parsed.expected_speakers) options = DiarizeOptions{*parsed.expected_speakers};
  MU_TRY(const DiarizationOutput output, diarizer->diarize(audio, options));
  return encode_response(make_response(request, output));
}

// One write each, so the answer or the line never interleaves with anything else.
void write_out(int fd, const std::string& text) { (void)common::write_all(fd, text); }

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  common::Result<std::string> outcome = common::fail("not run");
  try {
    outcome = run(arguments);
  } catch (const std::exception& error) {
    outcome = common::fail(std::string(error.what()));
  }
  if (outcome) {
    write_out(STDOUT_FILENO, *outcome);
    return 0;
  }
  write_out(STDERR_FILENO, outcome.error() + "\n");
  return 1;
}
