/*
 * Makes the sound files that media tests work on, by running ffmpeg and espeak-ng, and offers
 * helpers to measure and copy bytes. The named fixtures go through shared_fixture, which makes a
 * file on first request and afterwards hands out the finished one from a common folder. Since an
 * existing file is returned as it is, a changed recipe takes effect only under a new name or after
 * that folder is emptied.
 */
#include "media_support/media_fixtures.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/process.h"

namespace media_testing {

namespace fs = std::filesystem;

std::filesystem::path program_folder() {
  // The environment variable wins, so the tests can be pointed at programs in another folder than
  // the one fixed at build time.
  const char* folder = std::getenv("MURMELO_BIN_DIR");
  return folder != nullptr ? fs::path(folder) : fs::path(MURMELO_TEST_BIN_DIR);
}

void run_ffmpeg(const std::vector<std::string>& arguments) {
  // -y overwrites without asking, which would otherwise wait for input. Limiting the log to errors
  // keeps the text shown on failure short.
  std::vector<std::string> all{"-hide_banner", "-loglevel", "error", "-y"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  auto run = common::run_process("/usr/bin/ffmpeg", all);
  // The first check is for a program that could not be run, the second for one that ran and
  // reported failure. A failed ASSERT leaves only this function, not the test that called it.
  ASSERT_TRUE(run.has_value()) << run.error();
  ASSERT_TRUE(run->succeeded()) << run->standard_error;
}

void make_tone(const fs::path& path, int hertz, double seconds, const std::vector<std::string>& codec_arguments) {
  // For 440 Hz and 2 seconds the source reads
  // "sine=frequency=440:duration=2.000000:sample_rate=48000".
  std::vector<std::string> arguments{
      "-f", "lavfi", "-i",
      "sine=frequency=" + std::to_string(hertz) + ":duration=" + std::to_string(seconds) + ":sample_rate=48000"};
  // The codec options must stand before the output path, because ffmpeg applies options to the
  // next file named.
  arguments.insert(arguments.end(), codec_arguments.begin(), codec_arguments.end());
  arguments.push_back(path.string());
  run_ffmpeg(arguments);
}

void make_stereo_tones(const fs::path& path, int left_hz, int right_hz, double seconds,
                       const std::vector<std::string>& codec_arguments) {
  const std::string duration = std::to_string(seconds);
  // Two mono sources are joined so that the first becomes the left channel and the second the
  // right. Each side then holds a single frequency, and a mix-up of channels can be heard in the
  // data.
  std::vector<std::string> arguments{
      "-f",
      "lavfi",
      "-i",
      "sine=frequency=" + std::to_string(left_hz) + ":duration=" + duration + ":sample_rate=48000",
      "-f",
      "lavfi",
      "-i",
      "sine=frequency=" + std::to_string(right_hz) + ":duration=" + duration + ":sample_rate=48000",
      "-filter_complex",
      "[0:a][1:a]join=inputs=2:channel_layout=stereo:map=0.0-FL|1.0-FR[a]",
      "-map",
      "[a]"};
  arguments.insert(arguments.end(), codec_arguments.begin(), codec_arguments.end());
  arguments.push_back(path.string());
  run_ffmpeg(arguments);
}

// Expects the extension in lower case and without its dot. An unknown one marks the test as failed
// and returns no options.
std::vector<std::string> audio_codec_for(const std::string& extension) {
  if (extension == "m4a" || extension == "mov" || extension == "mp4" || extension == "aac") return {"-c:a", "aac"};
  if (extension == "aiff") return {"-c:a", "pcm_s16be"};
  if (extension == "caf") return {"-c:a", "alac"};
  if (extension == "mp3") return {"-c:a", "libmp3lame"};
  if (extension == "wav") return {"-c:a", "pcm_s16le"};
  if (extension == "flac") return {"-c:a", "flac"};
  if (extension == "mkv") return {"-c:a", "libvorbis"};
  if (extension == "webm") return {"-c:a", "libopus"};
  ADD_FAILURE() << "no codec for " << extension;
  return {};
}

fs::path shared_fixture(const std::string& name, const std::function<void(const fs::path&)>& make) {
  const fs::path folder = MURMELO_TEST_MEDIA_DIR;
  const fs::path path = folder / name;
  if (fs::exists(path)) return path;
  fs::create_directories(folder);
  // Made under a name of this process and renamed, so a parallel test never sees half a file.
  const fs::path temp = folder / (std::to_string(::getpid()) + ".tmp." + name);
  // The temporary name still ends in the fixture's name, as in "1234.tmp.tone-440.wav", so ffmpeg
  // can choose the container from the extension.
  make(temp);
  // Both names lie in the same folder, so the rename is a single step. If two processes made the
  // file at once, the later one replaces the earlier.
  fs::rename(temp, path);
  return path;
}

fs::path tone_440(const std::string& extension) {
  return shared_fixture("tone-440." + extension,
                        [&](const fs::path& path) { make_tone(path, 440, kToneSeconds, audio_codec_for(extension)); });
}

fs::path stereo_440_1000(const std::string& extension) {
  return shared_fixture("stereo-440-1000." + extension, [&](const fs::path& path) {
    make_stereo_tones(path, 440, 1000, 2.0, audio_codec_for(extension));
  });
}

fs::path speech_wav() {
  return shared_fixture("speech.wav", [](const fs::path& path) {
    auto run = common::run_process(
        "/usr/bin/espeak-ng", {"-w", path.string(), "Please transcribe this short note about the meeting on Tuesday."});
    // The message picks its source by whether the run has a value, since there is no error output
    // to read when the program never started.
    ASSERT_TRUE(run && run->succeeded()) << (run ? run->standard_error : run.error());
  });
}

fs::path two_voice_dialogue() {
  return shared_fixture("two-voice-dialogue.wav", [](const fs::path& path) {
    const auto written = spoken_dialogue::write(path);
    ASSERT_TRUE(written) << written.error();
  });
}

double sox_duration(const fs::path& path) {
  auto run = common::run_process("/usr/bin/soxi", {"-D", path.string()});
  EXPECT_TRUE(run && run->succeeded());
  // Returns 0 after a failed run, because std::stod would throw on output that holds no number.
  return run && run->succeeded() ? std::stod(run->standard_output) : 0;
}

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void write_bytes(const fs::path& path, const std::string& bytes) {
  // An existing file is cut to nothing first, so shorter new content leaves no old tail. Binary
  // mode keeps line ends untouched.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace media_testing
