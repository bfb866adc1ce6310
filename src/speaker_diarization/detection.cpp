/*
 * Turns a media file and its transcript segments into a checked speaker assignment by way of a
 * helper process. The audio is decoded to samples and written as a WAV file, a JSON request naming
 * that file goes beside it, and the helper gets the request's path on its command line. What it
 * prints on standard output is then checked against the number of segments. Both files belong to
 * local objects, so an early return on an error or a cancel removes them too.
 */
#include "speaker_diarization/detection.h"

#include <filesystem>

#include "audio/decode.h"
#include "audio/pcm16_wav.h"
#include "common/clock.h"
#include "common/files.h"
#include "common/unicode.h"
#include "lib/data_root.h"
#include "speaker_diarization/response.h"

namespace speaker_diarization {

namespace fs = std::filesystem;
using common::fail;
using common::Result;

namespace {

constexpr const char* kHelperName = "murmelo-speaker-helper";

// Removes the request file when the detection ends, however it ends.
class RequestFile {
 public:
  RequestFile() = default;
  ~RequestFile() {
    // An empty path means write() created no file, so there is nothing to remove.
    if (!path_.empty()) common::remove_quietly(path_);
  }
  RequestFile(const RequestFile&) = delete;
  RequestFile& operator=(const RequestFile&) = delete;

  // Writes the request to a new file of its own, "request-<ms>-<random>.json", so detections of
  // the same millisecond never share one.
  common::Status write(const fs::path& folder, const std::string& bytes) {
    const std::string prefix = "request-" + std::to_string(common::now_unix_ms()) + "-";
    MU_TRY(common::PrivateFile file, common::create_private_file(folder, prefix, ".json"));
    // Recorded before the bytes are written, so a file left half-written by a failed write is
    // still removed by the destructor.
    path_ = file.path;
    return common::write_all(file.fd.fd, bytes);
  }

  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The conversion changes a string only where it has invalid bytes, so an unchanged result proves
// the input valid.
bool is_valid_utf8(const std::string& text) { return common::to_valid_utf8(text) == text; }

// The job's audio as a 16-bit WAV file in `folder`, owned by the returned object.
Result<audio::Pcm16Wav> write_wav(const fs::path& folder, const std::vector<float>& samples) {
  const std::string prefix = "audio-" + std::to_string(common::now_unix_ms()) + "-";
  auto wav = audio::Pcm16Wav::create({.folder = folder, .name_prefix = prefix});
  if (!wav) return fail("create diarization wav: " + wav.error());
  if (auto written = wav->append(samples); !written) return fail("write diarization wav: " + written.error());
  // The WAV must be finished before its path is handed out, because the helper opens the file by
  // name.
  if (auto finished = wav->finish(); !finished) return fail("finalize diarization wav: " + finished.error());
  return std::move(*wav);
}

}  // namespace

Result<common::ProcessOutput> run_helper(const std::string& request_path, const std::string& cache_path,
                                         std::optional<std::uint8_t> expected_speakers,
                                         const common::CancelFlag& cancel) {
  const auto program = common::shipped_program(kHelperName);
  if (!program) return fail("speaker detection sidecar lookup: " + program.error());
  std::vector<std::string> arguments = {"--request", request_path, "--download-base", cache_path};
  // Without an expected count the option is left out altogether, and the helper gets just the two
  // paths.
  if (expected_speakers) {
    arguments.push_back("--expected-speakers");
    arguments.push_back(std::to_string(*expected_speakers));
  }
  auto output = common::run_process(*program, arguments, cancel);
  if (!output) return fail(common::in_context("run local speaker detection", output.error()));
  return output;
}

Result<DiarizationResult> detect_speakers(lib::App& app, const std::string& media_path,
                                          const std::vector<common::Segment>& segments,
                                          std::optional<std::uint8_t> expected_speakers,
                                          const common::CancelFlag& cancel) {
  // Comes before the data root lookup, so a job without segments succeeds even where no folder
  // could be made.
  if (segments.empty()) return DiarizationResult{};
  MU_TRY(const fs::path data_root, lib::app_data_dir());
  const fs::path folder = data_root / "speaker-diarization";
  const fs::path cache = folder / "cache";
  if (auto made = common::create_dirs(folder); !made) return fail("speaker detection mkdir: " + made.error());
  if (auto made = common::create_dirs(cache); !made) return fail("speaker detection cache mkdir: " + made.error());

  // Declared before the WAV, so the request file goes first and the WAV after it.
  std::optional<audio::Pcm16Wav> wav;
  RequestFile request;
  {
    // The block ends the samples' life before the helper starts: one hour at 16,000 four-byte
    // floats a second is about 230 MB, which would otherwise stay in memory for the whole run.
    MU_TRY(const std::vector<float> samples, audio::decode_to_mono_16k(app, media_path, cancel));
    auto written = write_wav(folder, samples);
    if (!written) return fail(written.error());
    wav.emplace(std::move(*written));
  }
  if (auto written = request.write(folder, request_json(wav->path().string(), segments)); !written) {
    return fail("write diarization request: " + written.error());
  }
  // The request file and the WAV share a folder, so this also catches a folder name whose bad
  // bytes request_json() replaced, which would have sent the helper to a path that does not exist.
  if (!is_valid_utf8(request.path().string())) return fail("speaker detection request path is not valid UTF-8");
  if (!is_valid_utf8(cache.string())) return fail("speaker detection cache path is not valid UTF-8");

  // Catches a cancel set after decoding, while the files were being written, before a process is
  // started for nothing.
  if (common::is_cancelled(cancel)) return fail(common::kCancelledText);
  auto output = run_helper(request.path().string(), cache.string(), expected_speakers, cancel);
  if (!output) return fail(output.error());
  // Output from a failed run is not parsed; it serves at most as detail for the error.
  if (!output->succeeded()) return fail("local speaker detection failed: " + common::failure_detail(*output));
  return read_response(output->standard_output, segments.size());
}

}  // namespace speaker_diarization
