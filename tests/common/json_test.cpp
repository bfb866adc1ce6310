#include "common/json.h"

#include <gtest/gtest.h>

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

TEST(Json, ParseErrorsAreTextNotExceptions) {
  EXPECT_FALSE(common::parse_json("{"));
  EXPECT_FALSE(common::parse_json_unique_keys("not json"));
}

}  // namespace
