// Writes a whisper model file with random weights: the real file layout, the real multilingual
// vocabulary size and special tokens, and made-up token texts. Nothing it writes can recognise
// speech; it exists so tests and benchmarks can load and run whisper.cpp without downloading a
// trained model.
//
//   murmelo-whisper-model-gen --preset test|tiny|base --output FILE [--seed N]
//
// "test" is tiny on purpose (a few MB, a short text context) so a run over a short clip takes
// about a second even though every window is retried at every temperature; "tiny" and "base" have
// the published dimensions of those models, for benchmarks.
#include <whisper.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "transcription/model_layout.h"

using transcription::TensorSpec;
using transcription::WhisperHparams;

namespace {

constexpr int kTextTokens = 50257;  // ordinary tokens before the special ones

bool preset_hparams(const std::string& preset, WhisperHparams& h) {
  h.n_vocab = 51865;
  h.n_audio_ctx = 1500;
  h.n_mels = 80;
  h.ftype = GGML_FTYPE_MOSTLY_F16;
  if (preset == "test") {
    h.n_audio_state = h.n_text_state = 32;
    h.n_audio_head = h.n_text_head = 2;
    h.n_audio_layer = h.n_text_layer = 1;
    h.n_text_ctx = 64;
  } else if (preset == "tiny") {
    h.n_audio_state = h.n_text_state = 384;
    h.n_audio_head = h.n_text_head = 6;
    h.n_audio_layer = h.n_text_layer = 4;
    h.n_text_ctx = 448;
  } else if (preset == "base") {
    h.n_audio_state = h.n_text_state = 512;
    h.n_audio_head = h.n_text_head = 8;
    h.n_audio_layer = h.n_text_layer = 6;
    h.n_text_ctx = 448;
  } else {
    return false;
  }
  return true;
}

template <class T>
void put(std::ofstream& out, T value) {
  out.write(reinterpret_cast<const char*>(&value), sizeof value);
}

// Pronounceable made-up words, every other one with a leading space like BPE word starts.
std::string token_text(int index, std::mt19937& random) {
  static const char* const kSyllables[] = {"ka", "lo", "mi", "ne", "tu", "ra", "so", "vi", "de", "po", "an", "el"};
  std::string text = index % 2 == 0 ? " " : "";
  const int syllables = 1 + static_cast<int>(random() % 3);
  for (int i = 0; i < syllables; ++i) text += kSyllables[random() % std::size(kSyllables)];
  return text;
}

// Layer norms start as the identity, biases at zero, everything else small and random.
std::vector<float> tensor_values(const TensorSpec& spec, std::size_t count, std::mt19937& random) {
  const bool is_norm =
      spec.name.find("ln") != std::string::npos && spec.name.ends_with(".weight") && spec.dims.size() == 1;
  const bool is_bias = spec.name.ends_with(".bias");
  std::vector<float> values(count, is_norm ? 1.0f : 0.0f);
  if (is_norm || is_bias) return values;
  std::normal_distribution<float> normal(0.0f, 0.05f);
  for (float& value : values) value = normal(random);
  return values;
}

void write_tensor(std::ofstream& out, const TensorSpec& spec, std::mt19937& random) {
  std::size_t count = 1;
  for (const auto dim : spec.dims) count *= static_cast<std::size_t>(dim);
  put<std::int32_t>(out, static_cast<std::int32_t>(spec.dims.size()));
  put<std::int32_t>(out, static_cast<std::int32_t>(spec.name.size()));
  put<std::int32_t>(out, spec.type);
  for (const auto dim : spec.dims) put<std::int32_t>(out, static_cast<std::int32_t>(dim));
  out.write(spec.name.data(), static_cast<std::streamsize>(spec.name.size()));
  const std::vector<float> values = tensor_values(spec, count, random);
  if (spec.type == GGML_TYPE_F16) {
    std::vector<ggml_fp16_t> halves(count);
    ggml_fp32_to_fp16_row(values.data(), halves.data(), static_cast<std::int64_t>(count));
    out.write(reinterpret_cast<const char*>(halves.data()), static_cast<std::streamsize>(count * sizeof(ggml_fp16_t)));
  } else {
    out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(count * sizeof(float)));
  }
}

bool write_model(const std::string& path, const WhisperHparams& h, unsigned seed) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  std::mt19937 random(seed);
  put<std::uint32_t>(out, transcription::kGgmlFileMagic);
  for (const std::int32_t field : {h.n_vocab, h.n_audio_ctx, h.n_audio_state, h.n_audio_head, h.n_audio_layer,
                                   h.n_text_ctx, h.n_text_state, h.n_text_head, h.n_text_layer, h.n_mels, h.ftype}) {
    put<std::int32_t>(out, field);
  }
  // Mel filters: overlapping triangles over the FFT bins, like the real ones in shape.
  put<std::int32_t>(out, h.n_mels);
  put<std::int32_t>(out, transcription::kMelFftBins);
  for (int mel = 0; mel < h.n_mels; ++mel) {
    const double centre = (mel + 1.0) * transcription::kMelFftBins / (h.n_mels + 1.0);
    for (int bin = 0; bin < transcription::kMelFftBins; ++bin) {
      put<float>(out, static_cast<float>(std::max(0.0, 1.0 - std::abs(bin - centre) / 3.0) * 0.01));
    }
  }
  put<std::int32_t>(out, kTextTokens);
  for (int i = 0; i < kTextTokens; ++i) {
    // Token 220 is the lone space, as in the real vocabulary: whisper.cpp looks it up by text.
    const std::string text = i == 220 ? std::string(" ") : token_text(i, random);
    put<std::uint32_t>(out, static_cast<std::uint32_t>(text.size()));
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  for (const TensorSpec& spec : transcription::expected_tensors(h, transcription::weight_type_for_ftype(h.ftype))) {
    write_tensor(out, spec, random);
  }
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  std::string preset;
  std::string output;
  unsigned seed = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    if (key == "--preset")
      preset = argv[i + 1];
    else if (key == "--output")
      output = argv[i + 1];
    else if (key == "--seed")
      seed = static_cast<unsigned>(std::stoul(argv[i + 1]));
    else {
      std::cerr << "unknown argument: " << key << "\n";
      return 1;
    }
  }
  WhisperHparams hparams;
  if (output.empty() || !preset_hparams(preset, hparams)) {
    std::cerr << "usage: murmelo-whisper-model-gen --preset test|tiny|base --output FILE [--seed N]\n";
    return 1;
  }
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(output).parent_path(), ignored);
  const std::string partial = output + ".partial";
  if (!write_model(partial, hparams, seed) || std::rename(partial.c_str(), output.c_str()) != 0) {
    std::cerr << "cannot write " << output << ": " << std::strerror(errno) << "\n";
    return 1;
  }
  return 0;
}
