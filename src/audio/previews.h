#pragma once
// Playable renditions of a transcript's media for the in-app player, cached in "media-previews"
// under the data root by media cache key and made once per unchanged file:
// - the audio rendition "<key>.preview.wav": 16-bit PCM, 48 kHz, stereo, of the first audio track;
// - the video rendition "<key>.preview.remux.mp4": the first video stream and the first audio
//   stream copied without re-encoding into an MP4 with its index at the front, made only when
//   ffprobe reports codecs the web view plays.
// Each is written under a temporary name and renamed into place when complete, so the cache name
// only ever holds whole files.
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace audio {

struct MediaProbeStream {
  std::optional<std::string> codec_type;
  std::optional<std::string> codec_name;
};

struct MediaProbe {
  std::vector<MediaProbeStream> streams;
};

inline constexpr const char* kVideoPreviewRefusal = "This video needs more than a safe remux for in-app playback.";

// Reads ffprobe's JSON answer; nothing when it is not a readable answer.
std::optional<MediaProbe> parse_media_probe(const std::string& json_text);

// True when the first video stream is H.264, HEVC or MPEG-4 and the first audio stream, when
// there is one with a codec name, is AAC, MP3 or ALAC.
bool can_fast_remux_for_web_playback(const MediaProbe& probe);

// The path of the audio rendition of `path`, made by the decode helper for the helper-route
// extensions and by ffmpeg otherwise.
common::Result<std::string> ensure_audio_preview(const std::string& path);

// The path of the video rendition of `path`.
common::Result<std::string> ensure_video_preview(const std::string& path);

}  // namespace audio
