/*
 * Finds or makes the playable rendition of a media file and returns its path. Both ensure
 * functions start with locate_rendition, which opens the source, derives the cache path from its
 * metadata and reports whether a non-empty rendition is there; if so, no program runs. Otherwise a
 * tool writes to a temporary file beside the final path and publish moves it into place. The video
 * route first asks ffprobe for the streams, and can_fast_remux_for_web_playback decides whether
 * copying them is enough.
 */
#include "audio/previews.h"

#include <filesystem>

#include "audio/decode.h"
#include "audio/derived_media.h"
#include "audio/media_cache_key.h"
#include "audio/media_tools.h"
#include "common/files.h"
#include "common/json.h"
#include "common/json_document.h"
#include "common/scoped_temp_file.h"
#include "lib/data_root.h"

namespace audio {

namespace fs = std::filesystem;
using common::check_no_nul;
using common::fail;
using common::Json;
using common::Result;
using common::Status;

namespace {

// The common first steps: the source opened once, the rendition's path, and whether it is
// already there.
struct Rendition {
  MediaInput source;
  fs::path path;
  bool present = false;
};

Result<Rendition> locate_rendition(const std::string& source, const char* suffix) {
  MU_CHECK(check_no_nul(source));
  auto opened = open_media(source);
  if (!opened && opened.error() == common::kNotAFileText) return fail("preview source is not a file");
  if (!opened) return fail("preview metadata: " + opened.error());
  if (opened->file.facts.st_size == 0) return fail("preview source is empty");
  // The stamp comes from the facts of the opened file, the same one the tools will read, so key
  // and content belong together even if the path names another file by then.
  const std::string key = media_cache_key(source, file_stamp(opened->file.facts));
  auto root = lib::app_data_dir();
  if (!root) return fail("preview app dir: " + root.error());
  const fs::path folder = *root / kPreviewFolder;
  if (auto made = common::create_dirs(folder); !made) return fail("preview mkdir: " + made.error());
  Rendition rendition{std::move(*opened), folder / (key + suffix)};
  // An empty file counts as absent and is made again.
  rendition.present = has_nonempty_file(rendition.path);
  return rendition;
}

// Moves a finished rendition into place, or fails with `empty_text` when it holds nothing.
Status publish(common::ScopedTempFile& temp, const std::string& empty_text) {
  // A tool can exit with 0 and still write nothing, and an empty file must not take the cache
  // name.
  if (!has_nonempty_file(temp.path())) return fail(empty_text);
  if (auto placed = temp.commit(); !placed) return fail("preview: " + placed.error());
  return {};
}

// `readable` is only ever set to false here, so one flag can cover several calls. A missing or
// null field gives no value and leaves the flag alone; a number in its place clears it.
std::optional<std::string> optional_text_field(const Json& object, const char* key, bool& readable) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::nullopt;
  if (!found->is_string()) {
    readable = false;
    return std::nullopt;
  }
  return found->get<std::string>();
}

const MediaProbeStream* first_of_type(const MediaProbe& probe, const std::string& type) {
  for (const auto& stream : probe.streams) {
    // A stream without a codec_type equals no text and is passed over. The pointer returned points
    // into `probe` and lives no longer than it.
    if (stream.codec_type == type) return &stream;
  }
  return nullptr;
}

}  // namespace

std::optional<MediaProbe> parse_media_probe(const std::string& json_text) {
  // A key given twice is refused only where it is read: the tags may repeat a name.
  const auto document = common::JsonDocument::parse(json_text);
  if (!document || !document->root().is_object()) return std::nullopt;
  const Json& parsed = document->root();
  if (document->repeats(parsed, "streams")) return std::nullopt;
  MediaProbe probe;
  const auto streams = parsed.find("streams");
  // Without "streams" the probe is empty, not unreadable, so ensure_video_preview reports a
  // missing video track.
  if (streams == parsed.end()) return probe;
  if (!streams->is_array()) return std::nullopt;
  bool readable = true;
  for (const Json& entry : *streams) {
    if (!entry.is_object() || document->repeats(entry, "codec_type") || document->repeats(entry, "codec_name")) {
      return std::nullopt;
    }
    MediaProbeStream stream;
    stream.codec_type = optional_text_field(entry, "codec_type", readable);
    stream.codec_name = optional_text_field(entry, "codec_name", readable);
    if (!readable) return std::nullopt;
    probe.streams.push_back(std::move(stream));
  }
  return probe;
}

bool can_fast_remux_for_web_playback(const MediaProbe& probe) {
  const MediaProbeStream* video = first_of_type(probe, "video");
  // An unnamed video codec rules the copy out, while a missing audio stream or an unnamed audio
  // codec does not: h264 alone passes, h264 with opus fails.
  if (video == nullptr || !video->codec_name) return false;
  const std::string& video_codec = *video->codec_name;
  const bool video_ok = video_codec == "h264" || video_codec == "hevc" || video_codec == "mpeg4";
  const MediaProbeStream* audio = first_of_type(probe, "audio");
  bool audio_ok = true;
  if (audio != nullptr && audio->codec_name) {
    const std::string& audio_codec = *audio->codec_name;
    audio_ok = audio_codec == "aac" || audio_codec == "mp3" || audio_codec == "alac";
  }
  return video_ok && audio_ok;
}

Result<std::string> ensure_audio_preview(const std::string& path) {
  MU_TRY(const Rendition rendition, locate_rendition(path, ".preview.wav"));
  // This text is for the caller only; the file work uses rendition.path, because the conversion
  // may change bytes of the name.
  const std::string answer = common::to_valid_utf8(rendition.path.string());
  if (rendition.present) return answer;
  auto temp = common::ScopedTempFile::beside(rendition.path);
  if (prefers_native_avfoundation_decode(path)) {
    MU_CHECK(run_native_decode_to_file(rendition.source, temp.path(), 48000, 2));
    MU_CHECK(publish(temp, "native preview output was empty"));
  } else {
    // 0:a:0 demands a first audio stream, so ffmpeg fails on a source without one; -vn leaves any
    // video out.
    MU_CHECK(run_ffmpeg_to_file(
        rendition.source, {"-vn", "-map", "0:a:0", "-c:a", "pcm_s16le", "-ar", "48000", "-ac", "2"}, temp.path()));
    MU_CHECK(publish(temp, "ffmpeg preview output was empty"));
  }
  return answer;
}

Result<std::string> ensure_video_preview(const std::string& path) {
  MU_TRY(const Rendition rendition, locate_rendition(path, ".preview.remux.mp4"));
  const std::string answer = common::to_valid_utf8(rendition.path.string());
  if (rendition.present) return answer;
  MU_TRY(const std::string probe_text, run_ffprobe(rendition.source));
  const std::optional<MediaProbe> probe = parse_media_probe(probe_text);
  if (!probe) return fail("ffprobe's answer could not be read");
  if (first_of_type(*probe, "video") == nullptr) return fail("the file has no video track");
  if (!can_fast_remux_for_web_playback(*probe)) return fail(kVideoPreviewRefusal);
  auto temp = common::ScopedTempFile::beside(rendition.path);
  // The "?" makes the audio mapping optional, so a silent video still goes through.
  MU_CHECK(run_ffmpeg_to_file(
      rendition.source, {"-map", "0:v:0", "-map", "0:a:0?", "-c", "copy", "-movflags", "+faststart"}, temp.path()));
  MU_CHECK(publish(temp, kVideoPreviewRefusal));
  return answer;
}

}  // namespace audio
