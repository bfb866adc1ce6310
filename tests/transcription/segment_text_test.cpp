#include "transcription/segment_text.h"

#include <gtest/gtest.h>

namespace transcription {
void PrintTo(const WordSpan& word, std::ostream* out) {
  *out << "{\"" << word.text << "\", " << word.start_ms << ", " << word.end_ms << "}";
}
}  // namespace transcription

namespace {

using transcription::TokenTiming;
using transcription::WordSpan;

TEST(SegmentText, BracketedOnlyLooksAtTheFirstAndLastCharacter) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"[Music]", true},
      {"  (laughs)\n", true},
      {"[BLANK_AUDIO]", true},
      {"(music)", true},
      {"[a] and (b)", false},
      {"[Music] hello", false},
      {"hello [Music]", false},
      {"[x)", false},
      {"", false},
      {"   ", false},
      {"[", false},
      {"[]", true},
      {"\u3000[Applause]\u3000", true},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(transcription::is_bracketed_only(text), expected) << text;
}

TokenTiming token(std::string text, std::int64_t t0, std::int64_t t1, bool special = false) {
  return TokenTiming{std::move(text), special, t0, t1};
}

TEST(SegmentText, SubWordsJoinAndPunctuationAttachesToTheWordBefore) {
  const std::vector<TokenTiming> tokens = {token(" Hello", 0, 50), token(",", 50, 60), token(" world", 60, 100)};
  const auto words = transcription::words_from_tokens(tokens, 0, 1000);
  // A leading space takes its share of the token's time.
  EXPECT_EQ(words, (std::vector<WordSpan>{{"Hello,", 83, 600}, {"world", 666, 1000}}));

  const std::vector<TokenTiming> pieces = {token(" un", 0, 10), token("believ", 10, 20), token("able", 20, 30)};
  EXPECT_EQ(transcription::words_from_tokens(pieces, 0, 1000), (std::vector<WordSpan>{{"unbelievable", 33, 300}}));
}

TEST(SegmentText, SpecialTokensAreSkippedByIdAndByText) {
  // whisper.cpp's own names for its special tokens look like text; only the id marks them.
  const std::vector<TokenTiming> tokens = {token("[_BEG_]", 0, 0, true),    token(" Hi", 0, 40),
                                           token("[_TT_20]", 40, 40, true), token("<|en|>", 40, 50),
                                           token(" there", 40, 80),         token("[_EOT_]", 80, 90, true)};
  EXPECT_EQ(transcription::words_from_tokens(tokens, 0, 900),
            (std::vector<WordSpan>{{"Hi", 133, 400}, {"there", 466, 800}}));
}

TEST(SegmentText, TimesAreClampedAndEmptyOrBackwardsTokensSkipped) {
  const std::vector<TokenTiming> tokens = {
      token(" early", -10, 20),  // starts before the segment: clamped to its start
      token(" none", 30, 30),    // no duration
      token(" late", 90, 400),   // runs past the segment's end: clamped
      token("   ", 10, 20),      // white space only
      token(" ...", 20, 30),     // punctuation with no word before it in its own token: spaced, dropped
  };
  const auto words = transcription::words_from_tokens(tokens, 100, 1000);
  EXPECT_EQ(words, (std::vector<WordSpan>{{"early", 116, 200}, {"late", 920, 1000}}));
}

TEST(SegmentText, ASegmentWithoutDurationHasNoWords) {
  EXPECT_TRUE(transcription::words_from_tokens({token(" word", 0, 10)}, 500, 500).empty());
  EXPECT_TRUE(transcription::words_from_tokens({}, 0, 500).empty());
}

TEST(SegmentText, TimeIsSharedOutOverTheCharactersOfATokenWithSeveralWords) {
  // " ab cd" has 6 characters over 600 ms: "ab" covers 1..3, "cd" covers 4..6.
  const auto words = transcription::words_from_tokens({token(" ab cd", 0, 60)}, 0, 1000);
  EXPECT_EQ(words, (std::vector<WordSpan>{{"ab", 100, 300}, {"cd", 400, 600}}));
}

TEST(SegmentText, UnicodeLettersStartWordsAndBrokenUtf8IsReplaced) {
  const auto words =
      transcription::words_from_tokens({token(" Zoë", 0, 40), token(" 東京", 40, 80), token(" \xff", 80, 90)}, 0, 1000);
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0].text, "Zoë");
  EXPECT_EQ(words[1].text, "東京");
}

}  // namespace
