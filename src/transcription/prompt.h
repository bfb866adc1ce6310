#pragma once
// The initial prompt a job hands the whisper model.
#include <cstddef>
#include <string>

namespace transcription {

// The most of a prompt that is kept, in bytes. The model conditions on the last 223 tokens of a
// prompt and drops the rest; 2 KiB of ordinary text is twice that, while the tokenizer, which
// takes time growing with the square of a word's length and stack space with it, stays quick.
inline constexpr std::size_t kPromptBytes = 2048;

// The end of `prompt` that the model is given: all of a prompt of at most kPromptBytes, else its
// last kPromptBytes at most, starting at a white space before a word (so the words kept are
// tokenized as they were in the whole text), or, without one, at a character boundary.
std::string prompt_end(std::string prompt);

}  // namespace transcription
