#pragma once
// Runs whisper.cpp's Parakeet engine on samples and collects its timed words.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace parakeet_helper {

struct TimedWord {
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
  std::string text;  // with the punctuation the model attached to it
};

// A word of model tokens: one that starts a word opens it, the rest (subwords, punctuation) join
// it; a token's times are in 10 ms steps.
struct TokenPiece {
  std::string text;  // as the vocabulary spells it, "▁" marking a word start
  bool starts_word = false;
  std::int64_t t0 = 0;
  std::int64_t t1 = 0;
};
std::vector<TimedWord> words_from_tokens(const std::vector<TokenPiece>& tokens);

// Loads the ggml backends from `backend_dir`, checks and opens the model, and transcribes.
std::expected<std::vector<TimedWord>, std::string> transcribe(const std::filesystem::path& backend_dir,
                                                              const std::filesystem::path& model_file,
                                                              const std::vector<float>& samples);

}  // namespace parakeet_helper
