// From the helper's timed words to segments: which words are kept, where segments are cut, and how
// their texts are joined.
#include "parakeet/word_grouping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using common::WordSpan;
using parakeet::HelperWordSpan;

// One segment and the size of its word list flattened into a single value, so that one comparison
// covers times, text and word count together.
struct SegmentShape {
  std::int64_t start_ms;
  std::int64_t end_ms;
  std::string text;
  std::size_t words;
  bool operator==(const SegmentShape&) const = default;
};

// gtest finds this operator by argument-dependent lookup, so it has to sit in the same namespace
// as the struct. Without it a failed comparison would print raw bytes.
std::ostream& operator<<(std::ostream& out, const SegmentShape& shape) {
  return out << "[" << shape.start_ms << "-" << shape.end_ms << " \"" << shape.text << "\" " << shape.words << "]";
}

std::vector<SegmentShape> shapes_of(const std::vector<WordSpan>& words) {
  const auto grouped = parakeet::group_words_into_segments(words);
  // The two lists run in parallel: word_lists[i] holds the words of segments[i]. This is an EXPECT
  // because gtest's ASSERT macros return without a value and cannot be used in a function that
  // returns one.
  EXPECT_EQ(grouped.segments.size(), grouped.word_lists.size());
  std::vector<SegmentShape> shapes;
  for (std::size_t i = 0; i < grouped.segments.size(); ++i) {
    const auto& segment = grouped.segments[i];
    // Grouping knows only words and times, so it must leave the speaker unset.
    EXPECT_FALSE(segment.speaker_id);
    shapes.push_back({segment.start_ms, segment.end_ms, segment.text, grouped.word_lists[i].size()});
  }
  return shapes;
}

// `count` words of 100 ms, 50 ms apart, no punctuation.
std::vector<WordSpan> steady_words(std::size_t count) {
  std::vector<WordSpan> words;
  for (std::size_t i = 0; i < count; ++i) {
    // A step of 150 ms is 100 ms of word and 50 ms of pause. Even 33 words end at 32 * 150 + 100 =
    // 4900 ms, so neither the pause rule nor the 15 s rule can interfere with the word count.
    const auto start = static_cast<std::int64_t>(i) * 150;
    words.push_back({"w" + std::to_string(i), start, start + 100});
  }
  return words;
}

// A pause runs from the end of one word to the start of the next: 2600 - 100 = 2500 ms keeps the
// group, 5201 - 2700 = 2501 ms cuts it. Sentence marks count inside a word as well, which is why
// "3.5" closes its segment.
TEST(ParakeetWordGrouping, CutsAtSentencesPausesWordCountsAndLength) {
  const struct {
    const char* name;
    std::vector<WordSpan> words;
    std::vector<SegmentShape> expected;
  } cases[] = {
      {"a full stop ends a sentence; a long pause starts another",
       {{"Hello", 0, 400}, {"world", 450, 900}, {".", 900, 950}, {"Next", 4000, 4300}},
       {{0, 950, "Hello world.", 3}, {4000, 4300, "Next", 1}}},
      {"a decimal point ends its segment too",
       {{"about", 0, 300}, {"3.5", 300, 600}, {"metres", 600, 900}},
       {{0, 600, "about 3.5", 2}, {600, 900, "metres", 1}}},
      {"question and exclamation marks anywhere in a word",
       {{"really?", 0, 300}, {"yes!", 400, 600}, {"fine", 700, 900}},
       {{0, 300, "really?", 1}, {400, 600, "yes!", 1}, {700, 900, "fine", 1}}},
      {"a pause of exactly 2.5 s keeps the group; one more millisecond cuts it",
       {{"one", 0, 100}, {"two", 2600, 2700}, {"three", 5201, 5300}},
       {{0, 2700, "one two", 2}, {5201, 5300, "three", 1}}},
      {"closing marks attach without a space; an opening one does not",
       {{"see", 0, 100},
        {"(", 100, 150},
        {"this", 150, 300},
        {")", 300, 350},
        {",", 350, 400},
        {"and", 400, 500},
        {":", 500, 550},
        {";", 550, 600},
        {"that", 600, 700}},
       {{0, 700, "see ( this), and:; that", 9}}},
      {"the end is the last word's end, not the largest",
       {{"long", 0, 2000}, {"short", 100, 200}},
       {{0, 200, "long short", 2}}},
      {"no words, no segments", {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(shapes_of(c.words), c.expected) << c.name;
}

// 33 words is the smallest input that overflows a group: indexes 0 to 31 fill the first, and index
// 32 opens the second.
TEST(ParakeetWordGrouping, AGroupHoldsAtMost32Words) {
  const auto shapes = shapes_of(steady_words(33));
  ASSERT_EQ(shapes.size(), 2u);
  EXPECT_EQ(shapes[0].words, 32u);
  EXPECT_EQ(shapes[1], (SegmentShape{32 * 150, 32 * 150 + 100, "w32", 1}));
}

TEST(ParakeetWordGrouping, AGroupIsCutBeforeAWordThatWouldEndMoreThan15SecondsAfterItsStart) {
  // Words of 1 s back to back: the 16th would end at 16 s.
  std::vector<WordSpan> words;
  // The words have no pause and no punctuation between them, and 17 is well below the limit of 32,
  // so only the length rule can cut here. Indexes 15 and 16 are left for the second segment.
  for (int i = 0; i < 17; ++i) words.push_back({"w", i * 1000, i * 1000 + 1000});
  words[14].end_ms = 15000;  // ends exactly 15 s after the start: still in
  const auto shapes = shapes_of(words);
  ASSERT_EQ(shapes.size(), 2u);
  EXPECT_EQ(shapes[0].words, 15u);
  EXPECT_EQ(shapes[0].end_ms, 15000);
  EXPECT_EQ(shapes[1].start_ms, 15000);
}

TEST(ParakeetWordGrouping, KeepsTimedWordsWithTextTrimmedAndInTheHelpersOrder) {
  const std::vector<HelperWordSpan> words = {
      {0, 400, "  Hello\t"},  {500, 500, "instant"}, {600, 500, "backwards"},
      {700, 900, " \u3000 "}, {300, 350, "early"},  // out of order and overlapping: kept as it is
      {-20, 10, "before"},
  };
  // A word is kept if its end lies after its start and text remains after trimming. The trimming
  // knows Unicode spaces, since U+3000 alone counts as blank. A negative start is no reason to
  // drop a word.
  const std::vector<WordSpan> expected = {{"Hello", 0, 400}, {"early", 300, 350}, {"before", -20, 10}};
  EXPECT_EQ(parakeet::usable_words(words), expected);
}

TEST(ParakeetWordGrouping, WordsThatAllLastNoTimeGiveNoSegments) {
  // The first two words fail on their length and the third on its blank text, so the grouping
  // receives an empty list.
  const std::vector<HelperWordSpan> words = {{100, 100, "a"}, {200, 200, "b"}, {300, 400, " "}};
  EXPECT_TRUE(parakeet::group_words_into_segments(parakeet::usable_words(words)).segments.empty());
}

}  // namespace
