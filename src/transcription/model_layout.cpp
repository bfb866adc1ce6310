/*
 * Turns a model's hyper-parameters into the full list of tensors its file must hold, with exact
 * names, shapes and types. The file type is first mapped to a ggml type for the large matrices;
 * expected_tensors then adds the encoder's tensors and the decoder's, with helpers for the blocks
 * repeated in each layer. With A audio and T text layers the list has 11 + 15A + 24T entries, so
 * 167 for 4 and 4.
 */
#include "transcription/model_layout.h"

#include <whisper.h>

#include <cstdio>

namespace transcription {

// The remainder drops the quantisation version: 2007 becomes 7, which is Q8_0. A new case also
// needs a ggml type whose block size divides the model's row lengths, or tensor_bytes refuses its
// tensors.
std::int32_t weight_type_for_ftype(std::int32_t ftype) {
  switch (ftype % GGML_QNT_VERSION_FACTOR) {
    case GGML_FTYPE_ALL_F32: return GGML_TYPE_F32;
    case GGML_FTYPE_MOSTLY_F16: return GGML_TYPE_F16;
    case GGML_FTYPE_MOSTLY_Q4_0: return GGML_TYPE_Q4_0;
    case GGML_FTYPE_MOSTLY_Q4_1: return GGML_TYPE_Q4_1;
    case GGML_FTYPE_MOSTLY_Q5_0: return GGML_TYPE_Q5_0;
    case GGML_FTYPE_MOSTLY_Q5_1: return GGML_TYPE_Q5_1;
    case GGML_FTYPE_MOSTLY_Q8_0: return GGML_TYPE_Q8_0;
    case GGML_FTYPE_MOSTLY_Q2_K: return GGML_TYPE_Q2_K;
    case GGML_FTYPE_MOSTLY_Q3_K: return GGML_TYPE_Q3_K;
    case GGML_FTYPE_MOSTLY_Q4_K: return GGML_TYPE_Q4_K;
    case GGML_FTYPE_MOSTLY_Q5_K: return GGML_TYPE_Q5_K;
    case GGML_FTYPE_MOSTLY_Q6_K: return GGML_TYPE_Q6_K;
    default: return -1;
  }
}

namespace {

// `pattern` must hold exactly one %d and no other percent sign. A result over 127 characters would
// be cut and match no tensor.
std::string layer_name(const char* pattern, int layer) {
  char name[128];
  std::snprintf(name, sizeof name, pattern, layer);
  return name;
}

// The attention block of one layer: the same shapes in the encoder, the decoder and the decoder's
// cross attention; `prefix` is e.g. "decoder.blocks.%d.cross_attn".
void add_attention(std::vector<TensorSpec>& out, const std::string& prefix, int layer, std::int64_t state,
                   std::int32_t wtype) {
  // The suffix is joined on before formatting, so it becomes part of the printf pattern.
  const auto name = [&](const char* suffix) { return layer_name((prefix + suffix).c_str(), layer); };
  out.push_back({name("_ln.weight"), {state}, GGML_TYPE_F32});
  out.push_back({name("_ln.bias"), {state}, GGML_TYPE_F32});
  out.push_back({name(".query.weight"), {state, state}, wtype});
  out.push_back({name(".query.bias"), {state}, GGML_TYPE_F32});
  // The key matrix has no bias, unlike query, value and out; listing one would make a complete
  // file count as truncated.
  out.push_back({name(".key.weight"), {state, state}, wtype});
  out.push_back({name(".value.weight"), {state, state}, wtype});
  out.push_back({name(".value.bias"), {state}, GGML_TYPE_F32});
  out.push_back({name(".out.weight"), {state, state}, wtype});
  out.push_back({name(".out.bias"), {state}, GGML_TYPE_F32});
}

// The two matrices widen the state fourfold and bring it back: for 384, {384, 1536} and then
// {1536, 384}.
void add_mlp(std::vector<TensorSpec>& out, const std::string& prefix, int layer, std::int64_t state,
             std::int32_t wtype) {
  const auto name = [&](const char* suffix) { return layer_name((prefix + suffix).c_str(), layer); };
  out.push_back({name(".mlp_ln.weight"), {state}, GGML_TYPE_F32});
  out.push_back({name(".mlp_ln.bias"), {state}, GGML_TYPE_F32});
  out.push_back({name(".mlp.0.weight"), {state, 4 * state}, wtype});
  out.push_back({name(".mlp.0.bias"), {4 * state}, GGML_TYPE_F32});
  out.push_back({name(".mlp.2.weight"), {4 * state, state}, wtype});
  out.push_back({name(".mlp.2.bias"), {state}, GGML_TYPE_F32});
}

}  // namespace

std::vector<TensorSpec> expected_tensors(const WhisperHparams& h, std::int32_t wtype) {
  // The convolutions are kept in 16-bit floats unless the whole model is 32-bit.
  const std::int32_t conv_type = wtype == GGML_TYPE_F32 ? GGML_TYPE_F32 : GGML_TYPE_F16;
  const std::int64_t audio = h.n_audio_state;
  const std::int64_t text = h.n_text_state;
  std::vector<TensorSpec> out;
  out.push_back({"encoder.positional_embedding", {audio, h.n_audio_ctx}, GGML_TYPE_F32});
  out.push_back({"encoder.conv1.weight", {3, h.n_mels, audio}, conv_type});
  // The leading 1 matters, because shapes are compared exactly and a one-dimensional {audio} would
  // not match.
  out.push_back({"encoder.conv1.bias", {1, audio}, GGML_TYPE_F32});
  out.push_back({"encoder.conv2.weight", {3, audio, audio}, conv_type});
  out.push_back({"encoder.conv2.bias", {1, audio}, GGML_TYPE_F32});
  out.push_back({"encoder.ln_post.weight", {audio}, GGML_TYPE_F32});
  out.push_back({"encoder.ln_post.bias", {audio}, GGML_TYPE_F32});
  for (int layer = 0; layer < h.n_audio_layer; ++layer) {
    add_mlp(out, "encoder.blocks.%d", layer, audio, wtype);
    add_attention(out, "encoder.blocks.%d.attn", layer, audio, wtype);
  }
  out.push_back({"decoder.positional_embedding", {text, h.n_text_ctx}, GGML_TYPE_F32});
  // Sized by n_vocab, not by the number of entries in the file's vocabulary, which may be smaller.
  out.push_back({"decoder.token_embedding.weight", {text, h.n_vocab}, wtype});
  out.push_back({"decoder.ln.weight", {text}, GGML_TYPE_F32});
  out.push_back({"decoder.ln.bias", {text}, GGML_TYPE_F32});
  for (int layer = 0; layer < h.n_text_layer; ++layer) {
    add_mlp(out, "decoder.blocks.%d", layer, text, wtype);
    add_attention(out, "decoder.blocks.%d.attn", layer, text, wtype);
    // The decoder's width serves for the cross attention too, which relies on check_hparams
    // requiring equal encoder and decoder widths.
    add_attention(out, "decoder.blocks.%d.cross_attn", layer, text, wtype);
  }
  return out;
}

}  // namespace transcription
