#pragma once
// The layout of a whisper model file ("ggml" format): the header, the mel filters, the vocabulary
// and one record per weight tensor. Shared by the model check that runs before every load and by
// the generator of test models, so both agree on what a complete file holds.
#include <cstdint>
#include <string>
#include <vector>

namespace transcription {

inline constexpr std::uint32_t kGgmlFileMagic = 0x67676d6c;  // "ggml", little-endian
inline constexpr std::int32_t kMelFftBins = 201;             // 1 + 400 / 2: the FFT's bins

struct WhisperHparams {
  std::int32_t n_vocab = 0;
  std::int32_t n_audio_ctx = 0;
  std::int32_t n_audio_state = 0;
  std::int32_t n_audio_head = 0;
  std::int32_t n_audio_layer = 0;
  std::int32_t n_text_ctx = 0;
  std::int32_t n_text_state = 0;
  std::int32_t n_text_head = 0;
  std::int32_t n_text_layer = 0;
  std::int32_t n_mels = 0;
  std::int32_t ftype = 0;  // may carry a quantisation version in its thousands
};

// What a weight tensor must look like in the file: its name, its dimensions (fastest first, as
// ggml counts them) and its element type (a ggml type number).
struct TensorSpec {
  std::string name;
  std::vector<std::int64_t> dims;
  std::int32_t type = 0;
};

// The ggml element type of the large weight matrices for a file type, or -1 for a file type
// that this program does not load.
std::int32_t weight_type_for_ftype(std::int32_t ftype);

// Every tensor a model with these hyper-parameters needs, exactly once each. `weight_type` comes
// from weight_type_for_ftype.
std::vector<TensorSpec> expected_tensors(const WhisperHparams& hparams, std::int32_t weight_type);

}  // namespace transcription
