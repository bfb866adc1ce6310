// The manifest reader's rules on hand-written text: what it skips, what it refuses, and the line
// and column each refusal points at.
#include "exporter/bundle_manifest.h"

#include <gtest/gtest.h>

#include <string>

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

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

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

TEST(BundleManifest, NestingBeyondTheCapIsRefusedWherever) {
  const std::string deep = replaced(kManifest, R"("extra": {)", R"("extra": )" + std::string(300, '[') + "{");
  const auto bundle = exporter::murmz::read_manifest(deep);
  ASSERT_FALSE(bundle);
  EXPECT_EQ(bundle.error(), "nested too deeply (more than 256 levels) at line 10, column 268");
}

}  // namespace
