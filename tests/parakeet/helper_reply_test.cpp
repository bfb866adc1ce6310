// The helper's JSON reply, read strictly: every required key, exact types, no key twice.
#include "parakeet/helper_reply.h"

#include <gtest/gtest.h>

namespace {

// Unknown keys are skipped both at the top level and inside a word, and whitespace around the
// object is accepted. A negative start time passes through unchanged: the parser checks types, not
// ranges.
TEST(ParakeetHelperReply, ReadsWordsAndLanguageAndIgnoresUnknownKeys) {
  const auto reply = parakeet::parse_helper_response(
      " \n{\"text\":\"Hi there\",\"detectedLanguage\":\"en\",\"extra\":[1,2],"
      "\"wordSpans\":[{\"startMs\":0,\"endMs\":300,\"text\":\"Hi\",\"p\":0.9},"
      "{\"startMs\":-5,\"endMs\":9007199254740993,\"text\":\"there\"}]}\n\t");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->text, "Hi there");
  EXPECT_EQ(reply->detected_language, "en");
  ASSERT_EQ(reply->word_spans.size(), 2u);
  EXPECT_EQ(reply->word_spans[0].text, "Hi");
  EXPECT_EQ(reply->word_spans[1].start_ms, -5);
  // This is 2^53 + 1, which a double can't hold exactly, so the check fails if times ever pass
  // through floating point.
  EXPECT_EQ(reply->word_spans[1].end_ms, 9007199254740993);
}

// detectedLanguage is the one key read here that may be left out. An explicit null is still
// refused, as a case further down shows.
TEST(ParakeetHelperReply, AReplyWithoutLanguageHasAnEmptyOne) {
  const auto reply = parakeet::parse_helper_response(R"({"text":"","wordSpans":[]})");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->detected_language, "");
  EXPECT_TRUE(reply->word_spans.empty());
}

// The repeated "k" and "p" sit in places whose values are not read, so the first reply is
// accepted. The second repeats endMs, which is read. Its position is the closing quote of the
// second "endMs" key, the 54th character after the line break.
TEST(ParakeetHelperReply, ARepeatedKeyOnlyMattersWhereTheReaderReads) {
  const auto reply = parakeet::parse_helper_response(
      R"({"text":"a","extra":{"k":1,"k":2},"wordSpans":[{"startMs":0,"endMs":1,"text":"a","p":1,"p":2}]})");
  ASSERT_TRUE(reply) << reply.error();
  const auto refused = parakeet::parse_helper_response(
      "{\"text\":\"a\",\n\"wordSpans\":[{\"startMs\":0,\"endMs\":1,\"text\":\"a\","
      "\"endMs\":2}]}");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "duplicate field `endMs` at line 2, column 54");
}

// The expected texts are only beginnings, because a position may follow them. A time of 0.5 is
// refused rather than rounded, and "0" is not converted to a number. The last two cases, a second
// object after the reply and empty output, fail in the JSON parser itself and so carry its own
// message.
TEST(ParakeetHelperReply, RefusesWhatIsNotAValidReply) {
  const struct {
    const char* output;
    const char* error_start;
  } cases[] = {
      {R"({"text":"x"})", "missing field `wordSpans`"},
      {R"({"wordSpans":[]})", "missing field `text`"},
      {R"({"text":"x","wordSpans":[{"endMs":1,"text":"a"}]})", "missing field `startMs`"},
      {R"({"text":"x","wordSpans":[{"startMs":0,"text":"a"}]})", "missing field `endMs`"},
      {R"({"text":"x","wordSpans":[{"startMs":0,"endMs":1}]})", "missing field `text`"},
      {R"({"text":"x","text":"y","wordSpans":[]})", "duplicate field `text`"},
      {R"({"text":"x","wordSpans":[{"startMs":0,"startMs":1,"endMs":2,"text":"a"}]})", "duplicate field `startMs`"},
      {R"({"text":"x","wordSpans":[{"startMs":0.5,"endMs":2,"text":"a"}]})", "invalid type: floating point `0.5`"},
      {R"({"text":"x","wordSpans":[{"startMs":"0","endMs":2,"text":"a"}]})", "invalid type: string \"0\""},
      {R"({"text":"x","detectedLanguage":null,"wordSpans":[]})", "invalid type: null"},
      {R"({"text":"x","wordSpans":{}})", "invalid type: map"},
      {R"([])", "invalid type: sequence"},
      {R"({"text":"x","wordSpans":[]} {})", "[json.exception.parse_error"},
      {"", "[json.exception.parse_error"},
  };
  for (const auto& c : cases) {
    const auto reply = parakeet::parse_helper_response(c.output);
    ASSERT_FALSE(reply) << c.output;
    EXPECT_TRUE(reply.error().starts_with(c.error_start)) << c.output << " -> " << reply.error();
  }
}

}  // namespace
