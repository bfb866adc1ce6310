#include "transcription/audio_source.h"

namespace transcription {

common::Result<std::vector<float>> decode_audio(lib::App& app, const std::filesystem::path& path) {
  if (const auto replacement = app.state().get<AudioDecoderOverride>(); replacement && replacement->decode) {
    return replacement->decode(app, path);
  }
  // TODO(media): audio::decode_to_mono_16k once the media module lands.
  return common::fail("audio decoding is not available in this build");
}

}  // namespace transcription
