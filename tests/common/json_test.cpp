#include "common/json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json_document.h"

namespace {

using common::Json;

TEST(Json, KeepsInsertionOrderAndPrintsTwoSpaces) {
  Json value = Json::object();
  value["zeta"] = 1;
  value["alpha"] = Json::array({true, nullptr});
  EXPECT_EQ(common::dump_compact(value), R"({"zeta":1,"alpha":[true,null]})");
  EXPECT_EQ(common::dump_pretty(value), "{\n  \"zeta\": 1,\n  \"alpha\": [\n    true,\n    null\n  ]\n}");
}

TEST(Json, InvalidUtf8IsReplacedNotThrown) {
  const Json value = std::string("file-\xff\xfe.wav");
  EXPECT_EQ(common::dump_compact(value), "\"file-\xEF\xBF\xBD\xEF\xBF\xBD.wav\"");
  EXPECT_EQ(common::to_valid_utf8("ok\xC3"), "ok\xEF\xBF\xBD");
  EXPECT_EQ(common::to_valid_utf8("Zo\xC3\xAB"), "Zo\xC3\xAB");
}

TEST(Json, UniqueKeyParseRefusesADuplicateAtAnyDepth) {
  EXPECT_TRUE(common::parse_json_unique_keys(R"({"a":1,"b":{"a":2}})"));
  const auto top = common::parse_json_unique_keys(R"({"a":1,"a":2})");
  ASSERT_FALSE(top);
  EXPECT_EQ(top.error(), "duplicate field `a`");
  const auto nested = common::parse_json_unique_keys(R"({"x":[{"k":1,"k":1}]})");
  ASSERT_FALSE(nested);
  EXPECT_EQ(nested.error(), "duplicate field `k`");
  // The plain parse keeps the last value.
  EXPECT_EQ((*common::parse_json(R"({"a":1,"a":2})"))["a"], 2);
}

TEST(Json, ARepeatedKeyIsFoundInObjectsOfEverySize) {
  // Large objects are checked through an index of their keys, small ones by a scan.
  for (const int keys : {2, 31, 32, 33, 1000}) {
    std::string text = "{";
    for (int i = 0; i < keys; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    const std::string unique = text.substr(0, text.size() - 1) + "}";
    const std::string repeated = text + "\"k0\":-1}";
    const auto parsed = common::parse_json_unique_keys(unique);
    ASSERT_TRUE(parsed) << keys;
    EXPECT_EQ(parsed->size(), static_cast<std::size_t>(keys));
    EXPECT_EQ(parsed->back(), keys - 1) << "members keep their order";
    const auto refused = common::parse_json_unique_keys(repeated);
    ASSERT_FALSE(refused) << keys;
    EXPECT_EQ(refused.error(), "duplicate field `k0`");
    const auto last = common::parse_json(repeated);
    ASSERT_TRUE(last);
    EXPECT_EQ((*last)["k0"], -1) << keys;
    EXPECT_EQ(last->size(), static_cast<std::size_t>(keys)) << keys;
  }
}

TEST(Json, AReplacedObjectLeavesNoRepeatedKeyBehindForItsSuccessor) {
  // The object that replaced a repeated key often lands where the first one lived: the repeat
  // noted in the first must not be charged to it.
  const std::vector<std::string> texts = {
      R"({"a":{"b":1,"b":2},"a":{"b":3}})",
      R"({"a":{"x":{"b":1,"b":2}},"a":{"x":{"b":3}}})",
      R"({"a":[{"b":1,"b":2}],"a":[{"b":3}]})",
  };
  for (const std::string& text : texts) {
    const auto document = common::JsonDocument::parse(text);
    ASSERT_TRUE(document) << text;
    std::vector<const Json*> objects = {&document->root()};
    while (!objects.empty()) {
      const Json* object = objects.back();
      objects.pop_back();
      EXPECT_FALSE(document->repeats(*object, "b")) << text << " at " << object->dump();
      for (const auto& member : object->items()) {
        if (member.value().is_object()) objects.push_back(&member.value());
        if (member.value().is_array() && member.value().front().is_object()) objects.push_back(&member.value().front());
      }
    }
  }
}

TEST(Json, NestingIsCappedAtTheSameDepthForEveryParse) {
  const auto nested = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  EXPECT_TRUE(common::parse_json(nested(common::kMaxJsonDepth)));
  EXPECT_TRUE(common::parse_json_unique_keys(nested(common::kMaxJsonDepth)));
  for (const std::string& text : {nested(common::kMaxJsonDepth + 1), std::string(16 << 20, '[')}) {
    for (const auto& parsed : {common::parse_json(text), common::parse_json_unique_keys(text)}) {
      ASSERT_FALSE(parsed);
      EXPECT_EQ(parsed.error(), "nested too deeply (more than 256 levels) at line 1, column 257");
    }
  }
  const auto objects = common::parse_json("{\"a\":\n" + std::string(300, '[') + "]");
  ASSERT_FALSE(objects);
  EXPECT_EQ(objects.error(), "nested too deeply (more than 256 levels) at line 2, column 256");
}

TEST(Json, AParseErrorQuotesOnlyTheStartOfAHugeToken) {
  const auto parsed = common::parse_json("[\"" + std::string(1 << 20, 'a') + "\\q\"]");
  ASSERT_FALSE(parsed);
  EXPECT_TRUE(parsed.error().ends_with("last read: '\"" + std::string(199, 'a') + "\u2026'")) << parsed.error();
  EXPECT_LT(parsed.error().size(), 400U);
}

TEST(Json, ParseErrorsAreTextNotExceptions) {
  EXPECT_FALSE(common::parse_json("{"));
  EXPECT_FALSE(common::parse_json_unique_keys("not json"));
}

}  // namespace
