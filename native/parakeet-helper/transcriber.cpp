/*
 * Turns audio samples into timed words in two stages: the engine's segments are flattened into one
 * token list, which is then folded into words with millisecond times. Logging is silenced first,
 * then the CPU backend is loaded and the model file checked before a context is opened; a step
 * that fails returns its message and ends the run. The folding stage touches no engine state, so
 * it depends on the token list alone.
 */
#include "transcriber.h"

#include <parakeet.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <thread>

#include "common/ggml_backends.h"
#include "model_file_check.h"

namespace parakeet_helper {

namespace {

// Three bytes in UTF-8, so it has to be matched and erased as a string, not as one character.
constexpr std::string_view kWordMark = "\u2581";

void discard_log(ggml_log_level, const char*, void*) {}

// Lets unique_ptr release the context on every way out of transcribe, the error returns included.
struct ContextFree {
  void operator()(parakeet_context* context) const { parakeet_free(context); }
};
using Context = std::unique_ptr<parakeet_context, ContextFree>;

// hardware_concurrency may return 0 when the count is unknown; the clamp turns that into one
// thread and caps large machines at 8.
int thread_count() { return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u)); }

std::vector<TokenPiece> token_pieces(parakeet_context* context) {
  std::vector<TokenPiece> pieces;
  const int vocabulary = parakeet_n_vocab(context);
  for (int segment = 0; segment < parakeet_full_n_segments(context); ++segment) {
    for (int index = 0; index < parakeet_full_n_tokens(context, segment); ++index) {
      const parakeet_token_data data = parakeet_full_get_token_data(context, segment, index);
      if (data.id < 0 || data.id >= vocabulary) continue;  // the blank and anything outside the vocabulary
      const char* text = parakeet_token_to_str(context, data.id);
      pieces.push_back({text != nullptr ? text : "", data.is_word_start, data.t0, data.t1});
    }
  }
  return pieces;
}

}  // namespace

std::vector<TimedWord> words_from_tokens(const std::vector<TokenPiece>& tokens) {
  std::vector<TimedWord> words;
  for (const TokenPiece& token : tokens) {
    std::string text = token.text;
    if (text.starts_with(kWordMark)) text.erase(0, kWordMark.size());
    // The first token opens a word even when it isn't marked as a start, so that back() below has
    // an element. Tokens "▁Hel" (start, 10 to 14) and "lo" (14 to 18) become "Hello" from 100 to
    // 180 ms.
    if (token.starts_word || words.empty()) {
      words.push_back({token.t0 * 10, token.t1 * 10, std::move(text)});
    } else {
      words.back().text += text;
      // The maximum keeps a word's end from moving backwards when a joining token ends earlier
      // than the one before it.
      words.back().end_ms = std::max(words.back().end_ms, token.t1 * 10);
    }
  }
  return words;
}

std::expected<std::vector<TimedWord>, std::string> transcribe(const std::filesystem::path& backend_dir,
                                                              const std::filesystem::path& model_file,
                                                              const std::vector<float>& samples) {
  parakeet_log_set(discard_log, nullptr);
  ggml_log_set(discard_log, nullptr);
  // The CPU backend alone: the helper runs on the CPU and need not start a GPU driver.
  if (auto loaded = common::load_ggml_cpu_backend(backend_dir); !loaded) return std::unexpected(loaded.error());
  if (auto checked = check_model_file(model_file); !checked) {
    return std::unexpected("model " + model_file.string() + " is damaged: " + checked.error());
  }
  parakeet_context_params context_params = parakeet_context_default_params();
  context_params.use_gpu = false;
  Context context(parakeet_init_from_file_with_params(model_file.c_str(), context_params));
  if (!context) return std::unexpected("model " + model_file.string() + " could not be loaded");
  // The engine takes the sample count as an int, so a larger count must be refused before the cast
  // below.
  if (samples.size() > static_cast<std::size_t>(INT_MAX)) return std::unexpected(std::string("audio too long"));

  parakeet_full_params params = parakeet_full_default_params(PARAKEET_SAMPLING_GREEDY);
  params.n_threads = thread_count();
  if (parakeet_full(context.get(), params, samples.data(), static_cast<int>(samples.size())) != 0) {
    return std::unexpected(std::string("transcription failed"));
  }
  return words_from_tokens(token_pieces(context.get()));
}

}  // namespace parakeet_helper
