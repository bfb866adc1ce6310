// The manifest reader's rules on hand-written text: what it skips, what it refuses, and the line
// and column each refusal points at.
#include "exporter/bundle_manifest.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Line 10 holds a key no reader asks for, whose value names a key twice.
const std::string kManifest = R"({
  "version": 1,
  "exportedAtUnixSec": 0,
  "appVersion": "1",
  "transcript": {
    "fileName": "a", "model": "m", "language": "en", "durationMs": 0, "wordCount": 0,
    "sourceType": "file", "originalMediaFileName": "a.wav",
    "speakers": [],
    "segments": [{"idx": 0, "startMs": 0, "endMs": 1, "text": "x"}],
    "extra": {"k": 1, "k": [{"k": 2, "k": 3}]}
  }
})";

// Changes the first occurrence only. When `from` is absent the expectation fails and replace then
// throws std::out_of_range, so a case cannot go on with the unchanged text.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

// The repeated "k" occurs at two depths of "extra", directly and inside an array, and neither may
// stop the transcript from being read.
TEST(BundleManifest, ARepeatedKeyInsideASkippedValueIsSkippedWithIt) {
  const auto bundle = exporter::murmz::read_manifest(kManifest);
  ASSERT_TRUE(bundle) << bundle.error();
  EXPECT_EQ(bundle->transcript.model, "m");
  ASSERT_EQ(bundle->transcript.segments.size(), 1U);
  EXPECT_EQ(bundle->transcript.segments[0].end_ms, 1);
}

TEST(BundleManifest, EachRefusalNamesItsCauseAndWhereReadingStopped) {
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {replaced(kManifest, R"("model": "m", )", ""), "missing field `model` at line 11, column 3"},
      {replaced(kManifest, R"("model": "m")", R"("model": "m", "model": "n")"),
       "duplicate field `model` at line 6, column 42"},
      {replaced(kManifest, R"("endMs": 1,)", R"("endMs": 1.5,)"),
       "invalid type: floating point `1.5`, expected i64 at line 9, column 54"},
      {replaced(kManifest, R"("version": 1)", R"("version": -1)"),
       "invalid value: integer `-1`, expected u32 at line 2, column 15"},
      {replaced(kManifest, R"("fileName": "a")", R"("fileName": null)"),
       "invalid type: null, expected a string at line 6, column 20"},
      {replaced(kManifest, R"([{"idx")", R"([7, {"idx")"),
       "invalid type: integer `7`, expected struct MurmzSegment at line 9, column 18"},
      {replaced(kManifest, R"("speakers": [])", R"("speakers": {})"),
       "invalid type: map, expected a sequence at line 8, column 18"},
      {"[1]", "invalid type: sequence, expected struct MurmzBundle at line 1, column 3"},
  };
  for (const auto& c : cases) {
    const auto bundle = exporter::murmz::read_manifest(c.text);
    ASSERT_FALSE(bundle) << c.error;
    EXPECT_EQ(bundle.error(), c.error);
  }
}

// A manifest whose transcript lists its keys in the order given, `segments` holding one segment
// whose text is given twice.
std::string manifest_with_transcript_keys(const std::vector<std::string>& keys) {
  // The values are raw JSON text, with strings already quoted. A key that is not in this table
  // makes values.at throw.
  const std::map<std::string, std::string> values = {
      {"fileName", R"("a")"},
      {"model", R"("m")"},
      {"language", R"("en")"},
      {"initialPrompt", "null"},
      {"durationMs", "0"},
      {"wordCount", "0"},
      {"sourceType", R"("file")"},
      {"sourceUrl", "null"},
      {"originalMediaFileName", R"("a.wav")"},
      {"speakers", "[]"},
      {"segments", R"([{"idx": 0, "startMs": 0, "endMs": 1, "text": "first", "text": "second"}])"},
  };
  std::string transcript;
  for (const std::string& key : keys) {
    transcript += (transcript.empty() ? "" : ", ") + ("\"" + key + "\": " + values.at(key));
  }
  return R"({"version": 1, "exportedAtUnixSec": 0, "appVersion": "1", "transcript": {)" + transcript + "}}";
}

TEST(BundleManifest, ARepeatedKeyIsRefusedOrSkippedByWhereItStandsNotByWhatWasReadBefore) {
  // Ten keys leave eleven places for `segments`, from before the first (0) to after the last (10).
  const std::vector<std::string> others = {
      "fileName",  "model",      "language",  "initialPrompt",         "durationMs",
      "wordCount", "sourceType", "sourceUrl", "originalMediaFileName", "speakers"};
  // A segment's text given twice, `segments` at each place among the transcript's keys.
  for (std::size_t place = 0; place <= others.size(); ++place) {
    std::vector<std::string> keys = others;
    keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(place), "segments");
    const auto bundle = exporter::murmz::read_manifest(manifest_with_transcript_keys(keys));
    ASSERT_FALSE(bundle) << "segments as key " << place + 1;
    // Only the start of the message is compared, because the column moves with the place of
    // `segments`.
    EXPECT_TRUE(bundle.error().starts_with("duplicate field `text` at line 1, column ")) << bundle.error();
  }
  // A key given twice inside a member no reader asks for, however many members follow it.
  for (const char* filler : {"", R"("f1": 0, )", R"("f1": 0, "f2": 0, )", R"("f1": 0, "f2": 0, "f3": 0, )"}) {
    // substr(1) drops the manifest's opening brace, so "extra" and the filler become the first
    // members of the same top-level object. The repeated "fileName" stands inside "extra", where
    // it must be skipped whether zero, one, two or three members come between it and the real
    // ones.
    const std::string text =
        R"({"extra": {"fileName": 1, "fileName": 2}, )" + std::string(filler) + kManifest.substr(1);
    const auto bundle = exporter::murmz::read_manifest(text);
    EXPECT_TRUE(bundle) << filler << ": " << bundle.error();
  }
}

TEST(BundleManifest, NestingBeyondTheCapIsRefusedWherever) {
  const std::string deep = replaced(kManifest, R"("extra": {)", R"("extra": )" + std::string(300, '[') + "{");
  const auto bundle = exporter::murmz::read_manifest(deep);
  ASSERT_FALSE(bundle);
  EXPECT_EQ(bundle.error(), "nested too deeply (more than 256 levels) at line 10, column 268");
}

}  // namespace
