#pragma once
// Decodes the first audio track of a media file into a 16-bit PCM WAV file, resampled and mixed to
// the requested rate and channel count.
#include <expected>
#include <string>

namespace decode_helper {

// The texts of the failures that are ours rather than the media libraries'.
inline constexpr const char* kNoAudioTrack = "No audio track was found in this media file.";
inline constexpr const char* kTargetFormat = "Could not create target audio format.";
inline constexpr const char* kOutputBuffer = "Could not allocate output buffer.";
inline constexpr const char* kAddTrackOutput = "Media reader could not add the audio track output.";
inline constexpr const char* kStartReading = "Media reader failed to start reading.";
inline constexpr const char* kDuringDecode = "Media reader failed during decode.";

// Effects come in a fixed order: the input is opened, its track found and its decoder and
// converter set up before an existing output file is removed, so a file that cannot be read never
// costs the old output. A failure after that may leave a partial WAV file behind.
std::expected<void, std::string> decode_to_wav(const std::string& input_path, const std::string& output_path,
                                               double sample_rate, unsigned channels);

}  // namespace decode_helper
