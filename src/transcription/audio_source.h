#pragma once
// Where a run gets its samples: the whole media file as mono 16 kHz floats.
#include <filesystem>
#include <functional>
#include <vector>

#include "common/cancel_flag.h"
#include "common/result.h"
#include "lib/app.h"

namespace transcription {

using AudioDecoder = std::function<common::Result<std::vector<float>>(lib::App&, const std::filesystem::path&)>;

// Managed state that replaces the media decoder in test builds (tests feed made-up audio through
// it: endless tones, decoders that wait for the test).
struct AudioDecoderOverride {
  AudioDecoder decode;
};

// Setting `cancel` ends a decoding child program (the test override does not look at it).
common::Result<std::vector<float>> decode_audio(lib::App& app, const std::filesystem::path& path,
                                                const common::CancelFlag& cancel = {});

}  // namespace transcription
