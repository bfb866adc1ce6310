#pragma once
// Texts that both the recorder and the command layer give.
namespace system_audio {

inline constexpr const char* kNothingCaptured =
    "No system audio was captured. Start the recording before playback begins and make sure the sound plays "
    "through the default output device.";

inline constexpr const char* kNoSoundServer =
    "System audio capture needs a running sound server (PulseAudio or PipeWire).";

inline constexpr const char* kStartFailed = "Failed to start system audio capture.";

}  // namespace system_audio
