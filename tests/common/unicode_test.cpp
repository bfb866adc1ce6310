#include "common/unicode.h"

#include <gtest/gtest.h>

#include "common/json.h"

namespace {

TEST(Unicode, TrimsEveryWhiteSpaceCharacterButNotOthers) {
  EXPECT_EQ(common::trim_unicode(" \t\n\v\f\r x y \xC2\x85\xC2\xA0"), "x y");
  EXPECT_EQ(common::trim_unicode("\xE3\x80\x80wide\xE2\x80\xAF"), "wide");  // U+3000, U+202F
  // U+200B (zero width space) is not White_Space.
  EXPECT_EQ(common::trim_unicode("\xE2\x80\x8Bz"), "\xE2\x80\x8Bz");
  EXPECT_EQ(common::trim_unicode("   "), "");
  EXPECT_EQ(common::trim_unicode(""), "");
  // Invalid bytes are kept.
  EXPECT_EQ(common::trim_unicode(" \xff "), "\xff");
}

TEST(Unicode, CountsWordsAsRunsOfNonWhiteSpace) {
  struct Case {
    const char* text;
    std::size_t words;
  };
  const Case cases[] = {
      {"", 0},
      {" \t\n", 0},
      {"one", 1},
      {"  two  words ", 2},
      {"a\xC2\xA0"
       "b\xE2\x80\x83"
       "c",
       3},                    // no-break space and em space separate words
      {"l\xE2\x80\x8Bm", 1},  // zero width space does not
      {"x\xffy z", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(common::count_words(c.text), c.words) << c.text;
}

TEST(Excerpt, QuotesAtMostTwoHundredCharactersWholeOnes) {
  const std::string e_acute = "\xC3\xA9";
  std::string two_hundred, three_hundred;
  for (int i = 0; i < 200; ++i) two_hundred += e_acute;
  three_hundred = two_hundred + std::string(100, 'x');
  EXPECT_EQ(common::excerpt(""), "");
  EXPECT_EQ(common::excerpt(two_hundred), two_hundred);
  EXPECT_EQ(common::excerpt(three_hundred), two_hundred + "\u2026");
  EXPECT_EQ(common::excerpt(std::string(201, 'a')), std::string(200, 'a') + "\u2026");
  // A string value in a type mismatch is quoted the same way.
  EXPECT_EQ(common::describe_json_value(common::Json(std::string(5000, 'b'))),
            "string \"" + std::string(200, 'b') + "\u2026\"");
}

}  // namespace
