#pragma once
// Media files made at test time with the system's ffmpeg, never downloaded.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "spoken_dialogue.h"

namespace media_testing {

// Runs ffmpeg (quiet, overwriting) with `arguments`; fails the calling test on a non-zero exit.
void run_ffmpeg(const std::vector<std::string>& arguments);

// A mono sine tone of `hertz` for `seconds`, encoded by `codec_arguments` into `path` (the
// container follows the extension).
void make_tone(const std::filesystem::path& path, int hertz, double seconds,
               const std::vector<std::string>& codec_arguments);

// A stereo file: a `left_hz` tone on the left channel, a `right_hz` tone on the right.
void make_stereo_tones(const std::filesystem::path& path, int left_hz, int right_hz, double seconds,
                       const std::vector<std::string>& codec_arguments);

// The codec arguments that suit a file extension for a test tone (m4a, mov, mp4, aac, aiff, caf,
// mp3, wav, flac, mkv, webm).
std::vector<std::string> audio_codec_for(const std::string& extension);

// A fixture file named `name`, made by `make` (into the path it is given) the first time any test
// process asks for it and shared afterwards. Callers must not change it.
std::filesystem::path shared_fixture(const std::string& name,
                                     const std::function<void(const std::filesystem::path&)>& make);

// Shared fixtures of the common kinds: a mono 440 Hz tone of 4 s, and a 2 s stereo file with
// 440 Hz on the left and 1000 Hz on the right, in the container of `extension`.
std::filesystem::path tone_440(const std::string& extension);
std::filesystem::path stereo_440_1000(const std::string& extension);
inline constexpr double kToneSeconds = 4.0;

// A few seconds of speech by espeak-ng as a WAV file, shared like the tones.
std::filesystem::path speech_wav();

// The two-voice dialogue of spoken_dialogue.h, shared like the tones.
std::filesystem::path two_voice_dialogue();
inline constexpr int kDialogueTurns = spoken_dialogue::kTurns;
inline constexpr int kDialogueSlotMs = spoken_dialogue::kSlotMs;
inline constexpr int kDialogueSpeechMs = spoken_dialogue::kSpeechMs;

// The duration of an audio file in seconds, as sox measures it.
double sox_duration(const std::filesystem::path& path);

// The folder that holds the built programs (the helpers, ffmpeg and ffprobe links).
std::filesystem::path program_folder();

// Reads a whole file as bytes, and writes bytes.
std::string read_bytes(const std::filesystem::path& path);
void write_bytes(const std::filesystem::path& path, const std::string& bytes);

}  // namespace media_testing
