// What the decode helper writes: the first audio track of every common container, resampled and
// mixed as asked, checked by ear (length, pitch, which channel is which).
#include <gtest/gtest.h>

#include <map>

#include "audio/wav_reader.h"
#include "helper_runner.h"
#include "media_support/media_fixtures.h"
#include "media_support/signal_checks.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using decode_helper_testing::decode;
using testing_support::TempDir;

using media_testing::kToneSeconds;

// The sample count covers all channels together, so one second of stereo at 48000 Hz is 96000
// values.
struct DecodedWav {
  audio::WavFormat format;
  std::vector<float> samples;
};

// Reads a whole WAV for the tests to examine. The checks are EXPECT because ASSERT cannot be used
// in a function that returns a value. After a failure the caller gets an empty sample list and
// goes on, with the failure already recorded.
DecodedWav read_wav(const fs::path& path) {
  auto reader = audio::WavReader::open(path);
  EXPECT_TRUE(reader.has_value()) << (reader ? "" : reader.error());
  if (!reader) return {};
  auto samples = reader->read_all_samples();
  EXPECT_TRUE(samples.has_value());
  return {reader->format(), samples ? *samples : std::vector<float>{}};
}

class DecodeHelperDecoding : public ::testing::Test {
 protected:
  static fs::path tone(const std::string& extension) { return media_testing::tone_440(extension); }
  static fs::path stereo(const std::string& extension) { return media_testing::stereo_440_1000(extension); }
  TempDir scratch_;
};

TEST_F(DecodeHelperDecoding, DecodesEveryCommonContainerToMono16kWithTheRightLengthAndPitch) {
  for (const std::string extension : {"m4a", "mov", "mp4", "aac", "aiff", "caf", "mp3", "wav", "flac", "mkv", "webm"}) {
    SCOPED_TRACE(extension);
    const fs::path output = scratch_ / (extension + ".wav");
    const auto run = decode(tone(extension), output);
    ASSERT_EQ(run.exit_code, 0) << run.standard_error;
    EXPECT_EQ(run.standard_error, "");
    EXPECT_EQ(run.standard_output, "");
    const DecodedWav wav = read_wav(output);
    EXPECT_EQ(wav.format.sample_rate, 16000u);
    EXPECT_EQ(wav.format.channels, 1);
    EXPECT_EQ(wav.format.bits_per_sample, 16);
    // Lossy codecs can add padding at the start and the end, so the length may be off by one
    // percent, which is 160 samples for each second of tone.
    EXPECT_NEAR(static_cast<double>(wav.samples.size()), kToneSeconds * 16000, kToneSeconds * 16000 * 0.01);
    // The pitch also shows whether the sound was really resampled: 48000 Hz samples stored under a
    // 16000 Hz header would come out near 147 Hz, not 440.
    EXPECT_NEAR(media_testing::dominant_frequency(wav.samples, 16000), 440, 3);
    // The dominant frequency says nothing about loudness, so the level needs a check of its own.
    EXPECT_GT(media_testing::rms(wav.samples), 0.05) << "the tone is heard, not silence";
  }
}

TEST_F(DecodeHelperDecoding, KeepsLeftAndRightInOrderForStereoOutput) {
  for (const std::string extension : {"m4a", "wav", "flac"}) {
    SCOPED_TRACE(extension);
    const fs::path output = scratch_ / ("stereo-" + extension + ".wav");
    const auto run = decode(stereo(extension), output, "48000", "2");
    ASSERT_EQ(run.exit_code, 0) << run.standard_error;
    const DecodedWav wav = read_wav(output);
    EXPECT_EQ(wav.format.sample_rate, 48000u);
    // Splitting the samples by channel below only makes sense with two channels, so the test stops
    // here otherwise.
    ASSERT_EQ(wav.format.channels, 2);
    // Half the values belong to each side: two seconds at 48000 Hz are 96000 per channel, give or
    // take 960.
    EXPECT_NEAR(static_cast<double>(wav.samples.size()) / 2, 2.0 * 48000, 2.0 * 48000 * 0.01);
    // The left side holds 440 Hz and the right side 1000 Hz, so swapped channels would fail both
    // checks.
    EXPECT_NEAR(media_testing::dominant_frequency(media_testing::channel(wav.samples, 0, 2), 48000), 440, 3);
    EXPECT_NEAR(media_testing::dominant_frequency(media_testing::channel(wav.samples, 1, 2), 48000), 1000, 3);
  }
}

TEST_F(DecodeHelperDecoding, MixesStereoIntoOneChannelHoldingBothSides) {
  const fs::path output = scratch_ / "mixed.wav";
  // No rate or channel count is passed, so the defaults of decode() ask for 16000 Hz and one
  // channel.
  ASSERT_EQ(decode(stereo("wav"), output).exit_code, 0);
  const DecodedWav wav = read_wav(output);
  ASSERT_EQ(wav.format.channels, 1);
  // Both sides are heard, at the same level.
  const double left = media_testing::tone_amplitude(wav.samples, 16000, 440);
  const double right = media_testing::tone_amplitude(wav.samples, 16000, 1000);
  // The comparison below needs this floor, since two silent sides would also be equal. With a left
  // level of 0.1, the right one may lie between 0.08 and 0.12.
  EXPECT_GT(left, 0.03);
  EXPECT_NEAR(left, right, 0.2 * left);
}

TEST_F(DecodeHelperDecoding, DecodesOnlyTheFirstAudioTrackEvenWhenAnotherIsMarkedDefault) {
  // The maps put the 440 Hz tone first and the stereo file second. The dispositions then take the
  // default mark from the first track and give it to the second.
  const fs::path both = scratch_ / "two-tracks.mp4";
  // The second track has more channels and the default mark, which a "best stream" pick prefers.
  media_testing::run_ffmpeg({"-i", tone("wav").string(), "-i", stereo("wav").string(), "-map", "0:a", "-map", "1:a",
                             "-c:a", "aac", "-disposition:a:0", "0", "-disposition:a:1", "default", both.string()});
  const fs::path output = scratch_ / "first.wav";
  ASSERT_EQ(decode(both, output).exit_code, 0);
  const DecodedWav wav = read_wav(output);
  EXPECT_NEAR(media_testing::dominant_frequency(wav.samples, 16000), 440, 3);
  EXPECT_NEAR(static_cast<double>(wav.samples.size()), kToneSeconds * 16000, kToneSeconds * 16000 * 0.01);
}

TEST_F(DecodeHelperDecoding, DecodesTheSoundOfAVideo) {
  const fs::path movie = scratch_ / "movie.mov";
  // The picture is mapped first, so the sound is not stream 0 and has to be found by its type.
  media_testing::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=2", "-i", tone("wav").string(),
                             "-map", "0:v", "-map", "1:a", "-c:v", "mpeg4", "-c:a", "aac", "-shortest",
                             movie.string()});
  const fs::path output = scratch_ / "movie.wav";
  const auto run = decode(movie, output);
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  const DecodedWav wav = read_wav(output);
  EXPECT_NEAR(media_testing::dominant_frequency(wav.samples, 16000), 440, 3);
}

TEST_F(DecodeHelperDecoding, AVideoWithoutSoundFailsAndLeavesAnExistingOutputAlone) {
  const fs::path silent = scratch_ / "silent.mp4";
  // A valid movie with a picture stream only: it opens normally, and the search for an audio track
  // is what fails.
  media_testing::run_ffmpeg(
      {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=1", "-c:v", "mpeg4", silent.string()});
  const fs::path output = scratch_ / "keep.wav";
  // Creating the output would cut this text away, so the helper has to find the audio track before
  // it touches the output path.
  media_testing::write_bytes(output, "previous decode");
  const auto run = decode(silent, output);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.standard_error, "No audio track was found in this media file.\n");
  EXPECT_EQ(run.standard_output, "");
  EXPECT_EQ(media_testing::read_bytes(output), "previous decode");
}

TEST_F(DecodeHelperDecoding, UnreadableInputLeavesAnExistingOutputAlone) {
  const fs::path junk = scratch_ / "junk.m4a";
  // One repeated byte forms no container, so this input fails earlier than the silent movie does.
  // The wording of the error is not checked here.
  media_testing::write_bytes(junk, std::string(4096, '\x5a'));
  const fs::path output = scratch_ / "keep.wav";
  media_testing::write_bytes(output, "previous decode");
  const auto run = decode(junk, output);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(media_testing::read_bytes(output), "previous decode");
}

TEST_F(DecodeHelperDecoding, ReplacesAnExistingOutput) {
  const fs::path output = scratch_ / "replace.wav";
  media_testing::write_bytes(output, std::string(100000, 'x'));
  ASSERT_EQ(decode(tone("wav"), output).exit_code, 0);
  const DecodedWav wav = read_wav(output);
  // The tolerance is one sample instead of one percent, because a WAV source brings no codec
  // padding.
  EXPECT_NEAR(static_cast<double>(wav.samples.size()), kToneSeconds * 16000, 1);
}

TEST_F(DecodeHelperDecoding, AnOutputItCannotCreateFailsWithOneLine) {
  // The parent folder is missing, which stops the creation for every user. A read-only folder
  // would not stop root.
  const auto run = decode(tone("wav"), scratch_ / "no-such-folder" / "out.wav");
  EXPECT_EQ(run.exit_code, 1);
  // An empty text would pass the next check, as size() - 1 would wrap round to npos.
  ASSERT_FALSE(run.standard_error.empty());
  EXPECT_EQ(run.standard_error.find('\n'), run.standard_error.size() - 1);
}

TEST_F(DecodeHelperDecoding, NeverOpensFilesOrProtocolsNamedInsideTheInput) {
  // The inputs below that name this file point to a good WAV. If the helper followed them it would
  // succeed and write an output, so their refusal cannot come from a missing or broken target.
  const std::string wav = tone("wav").string();
  const fs::path playlist = scratch_ / "list.m3u8";
  media_testing::write_bytes(playlist, "#EXTM3U\n#EXT-X-TARGETDURATION:5\n#EXTINF:4,\n" + wav + "\n#EXT-X-ENDLIST\n");
  const fs::path concat_list = scratch_ / "list.ffconcat";
  media_testing::write_bytes(concat_list, "ffconcat version 1.0\nfile '" + wav + "'\n");
  // The first two are real files that name the WAV inside them. The last two are protocol
  // addresses given as the input itself.
  const std::vector<std::string> inputs{playlist.string(), concat_list.string(), "concat:" + wav + "|" + wav,
                                        "http://127.0.0.1:9/sound.wav"};
  for (const auto& input : inputs) {
    SCOPED_TRACE(input);
    // The string turns into a path and back without a change, so the helper receives the concat:
    // and http: prefixes as written.
    const auto run = decode(input, scratch_ / "never.wav");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_FALSE(fs::exists(scratch_ / "never.wav"));
  }
}

}  // namespace
