/*
 * Hands the file and the cancel flag to the media decoder; with test hooks built in, a registered
 * override that holds a function answers instead.
 */
#include "transcription/audio_source.h"

#include "audio/decode.h"

namespace transcription {

common::Result<std::vector<float>> decode_audio(lib::App& app, const std::filesystem::path& path,
                                                const common::CancelFlag& cancel) {
#ifdef MURMELO_TEST_HOOKS
  if (const auto replacement = app.state().get<AudioDecoderOverride>(); replacement && replacement->decode) {
    return replacement->decode(app, path);
  }
#endif
  return audio::decode_to_mono_16k(app, path.string(), cancel);
}

}  // namespace transcription
