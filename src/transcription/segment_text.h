#pragma once
// Turning whisper.cpp's segment and token texts into transcript text and timed words.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "transcription/types.h"

namespace transcription {

// True for a text that, trimmed, is one bracketed remark: it begins with "[" and ends with "]",
// or begins with "(" and ends with ")" ("[Music]", "(laughs)").
bool is_bracketed_only(std::string_view text);

// One token of a segment as whisper.cpp reports it.
struct TokenTiming {
  std::optional<std::string> text;  // none when whisper.cpp gave no text
  bool special = false;             // end-of-text, language, task or timestamp token
  std::int64_t t0 = 0;              // centiseconds
  std::int64_t t1 = 0;
};

// The words of a segment from its tokens: sub-word tokens without a leading space join the word
// before them, punctuation attaches to the word before it, and each word's time is shared out
// over its token's characters. `start_ms` and `end_ms` bound every word.
std::vector<WordSpan> words_from_tokens(const std::vector<TokenTiming>& tokens, std::int64_t start_ms,
                                        std::int64_t end_ms);

}  // namespace transcription
