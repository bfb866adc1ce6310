/*
 * Checks the JSON layer at its edges: exact printing, repair of broken UTF-8, repeated keys, NUL
 * bytes, deep nesting and very long tokens. Most tests build a text, hand it to `parse_json`,
 * `parse_json_unique_keys` or `JsonDocument::parse`, and compare the returned error, often word
 * for word with its line and column. On a repeated key the three differ: the plain parse keeps the
 * last value, the unique-key parse refuses the text, and the document parses it but can say which
 * object had the repeat. The tests share no mutable state, so their order does not matter.
 */
#include "common/json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "common/json_document.h"

namespace {

using common::Json;

TEST(Json, KeepsInsertionOrderAndPrintsTwoSpaces) {
  Json value = Json::object();
  // The keys go in against alphabetical order, so an object type that sorts its keys would print
  // `alpha` first and fail both comparisons.
  value["zeta"] = 1;
  value["alpha"] = Json::array({true, nullptr});
  EXPECT_EQ(common::dump_compact(value), R"({"zeta":1,"alpha":[true,null]})");
  EXPECT_EQ(common::dump_pretty(value), "{\n  \"zeta\": 1,\n  \"alpha\": [\n    true,\n    null\n  ]\n}");
}

TEST(Json, InvalidUtf8IsReplacedNotThrown) {
  // Neither 0xFF nor 0xFE can occur in UTF-8, so each one becomes its own U+FFFD (EF BF BD).
  const Json value = std::string("file-\xff\xfe.wav");
  EXPECT_EQ(common::dump_compact(value), "\"file-\xEF\xBF\xBD\xEF\xBF\xBD.wav\"");
  // C3 opens a two-byte sequence that the text ends before finishing, so it gets one replacement;
  // the complete pair C3 AB below passes unchanged.
  EXPECT_EQ(common::to_valid_utf8("ok\xC3"), "ok\xEF\xBF\xBD");
  EXPECT_EQ(common::to_valid_utf8("Zo\xC3\xAB"), "Zo\xC3\xAB");
}

TEST(Json, UniqueKeyParseRefusesADuplicateAtAnyDepth) {
  EXPECT_TRUE(common::parse_json_unique_keys(R"({"a":1,"b":{"a":2}})"));
  const auto top = common::parse_json_unique_keys(R"({"a":1,"a":2})");
  ASSERT_FALSE(top);
  // The column is that of the second key's closing quote: `{"a":1,` fills columns 1 to 7 and `"a"`
  // columns 8 to 10.
  EXPECT_EQ(top.error(), "duplicate field `a` at line 1, column 10");
  const auto nested = common::parse_json_unique_keys(R"({"x":[{"k":1,"k":1}]})");
  ASSERT_FALSE(nested);
  EXPECT_EQ(nested.error(), "duplicate field `k` at line 1, column 16");
  // The plain parse keeps the last value.
  EXPECT_EQ((*common::parse_json(R"({"a":1,"a":2})"))["a"], 2);
}

TEST(Json, ARepeatedKeyIsFoundInObjectsOfEverySize) {
  // Large objects are checked through an index of their keys, small ones by a scan.
  for (const int keys : {2, 31, 32, 33, 1000}) {
    std::string text = "{";
    // Each member leaves a trailing comma: `unique` drops it before closing the object, `repeated`
    // uses it to append one more `k0`. With two keys this gives `{"k0":0,"k1":1,`, 15 characters.
    for (int i = 0; i < keys; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    const std::string unique = text.substr(0, text.size() - 1) + "}";
    const std::string repeated = text + "\"k0\":-1}";
    const auto parsed = common::parse_json_unique_keys(unique);
    ASSERT_TRUE(parsed) << keys;
    EXPECT_EQ(parsed->size(), static_cast<std::size_t>(keys));
    EXPECT_EQ(parsed->back(), keys - 1) << "members keep their order";
    const auto refused = common::parse_json_unique_keys(repeated);
    ASSERT_FALSE(refused) << keys;
    // The four characters of `"k0"` follow the text directly, so with two keys the closing quote
    // stands at column 15 + 4 = 19.
    EXPECT_EQ(refused.error(), "duplicate field `k0` at line 1, column " + std::to_string(text.size() + 4));
    const auto last = common::parse_json(repeated);
    ASSERT_TRUE(last);
    EXPECT_EQ((*last)["k0"], -1) << keys;
    // The repeat replaces the earlier value and adds no member, so the size does not grow.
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
    // Walks what is left of the tree with an explicit stack. The pointers stay valid because
    // nothing changes the document during the walk.
    std::vector<const Json*> objects = {&document->root()};
    while (!objects.empty()) {
      const Json* object = objects.back();
      objects.pop_back();
      EXPECT_FALSE(document->repeats(*object, "b")) << text << " at " << object->dump();
      for (const auto& member : object->items()) {
        if (member.value().is_object()) objects.push_back(&member.value());
        // `front()` needs a non-empty array, and the other elements are not visited. That is
        // enough for the texts above, where an array holds a single object; a text with a longer
        // or empty array would need a real loop here.
        if (member.value().is_array() && member.value().front().is_object()) objects.push_back(&member.value().front());
      }
    }
  }
}

// The objects of a parsed document that are said to name `key` twice, by their path from the root.
std::vector<std::string> objects_repeating(const common::JsonDocument& document, const std::string& key) {
  std::vector<std::string> found;
  std::vector<std::pair<std::string, const Json*>> pending = {{"", &document.root()}};
  while (!pending.empty()) {
    // Copied rather than bound by reference, because `pop_back` destroys the entry while `path`
    // and `value` are still needed below.
    const auto [path, value] = pending.back();
    pending.pop_back();
    // The root has an empty path and is reported as `/`. Array elements take their index as key,
    // so the second element of a root array is `/1`.
    if (value->is_object() && document.repeats(*value, key)) found.push_back(path.empty() ? "/" : path);
    if (!value->is_structured()) continue;
    for (const auto& member : value->items()) pending.emplace_back(path + "/" + member.key(), &member.value());
  }
  // The stack hands out the last child first; sorting frees the result from the order of the walk.
  std::sort(found.begin(), found.end());
  return found;
}

TEST(Json, RepeatsAreChargedToTheirOwnObjectWhateverFollowsIt) {
  // Objects finished early, before their parent gains further members, array elements, and a
  // replaced value whose successor follows.
  const struct {
    // In each case another object names `k` just once, so a repeat charged to the wrong object
    // shows up as a wrong path.
    std::string text;
    std::vector<std::string> repeating;
  } cases[] = {
      {R"({"a":{"k":1,"k":2},"c":{"k":3}})", {"/a"}},
      {R"({"a":{"k":1,"k":2},"b":0,"c":0,"d":0,"e":0,"f":0,"g":{"k":3}})", {"/a"}},
      {R"({"a":{"k":3},"b":0,"c":0,"d":0,"e":{"k":1,"k":2},"f":0,"g":0,"h":0,"i":0})", {"/e"}},
      {R"({"a":{"x":{"k":1,"k":2},"y":0,"z":0,"w":0},"b":0,"c":{"x":{"k":3}}})", {"/a/x"}},
      {R"([{"k":1},{"k":1,"k":2},{"k":1},{"k":1},{"k":1}])", {"/1"}},
      {R"({"k":0,"a":{"k":1},"k":2})", {"/"}},
  };
  for (const auto& c : cases) {
    const auto document = common::JsonDocument::parse(c.text);
    ASSERT_TRUE(document) << c.text;
    EXPECT_EQ(objects_repeating(*document, "k"), c.repeating) << c.text;
  }
}

TEST(Json, ANulByteEndsNoTextEarly) {
  // The parser takes a NUL byte for the end of the text: what follows it must not be dropped unseen.
  const struct {
    // Built with an explicit length, since a plain literal would end at its first NUL. The first
    // text has 21 characters, the NUL and 18 more, 40 in all, which puts the NUL at column 22.
    std::string text;
    std::string error;
  } cases[] = {
      {std::string("{\"cmd\":\"list_models\"}\0{\"cmd\":\"quit_app\"}", 40),
       "unexpected NUL byte after the value at line 1, column 22"},
      {std::string("{\"a\":1}\0", 8), "unexpected NUL byte after the value at line 1, column 8"},
      {std::string("[1, 2]\n\0", 8), "unexpected NUL byte after the value at line 2, column 1"},
      {std::string("7\0", 2), "unexpected NUL byte after the value at line 1, column 2"},
  };
  for (const auto& c : cases) {
    const auto plain = common::parse_json(c.text);
    const auto unique = common::parse_json_unique_keys(c.text);
    const auto document = common::JsonDocument::parse(c.text);
    ASSERT_FALSE(plain) << c.error;
    ASSERT_FALSE(unique) << c.error;
    ASSERT_FALSE(document) << c.error;
    EXPECT_EQ(plain.error(), c.error);
    EXPECT_EQ(unique.error(), c.error);
    EXPECT_EQ(document.error(), c.error);
  }
  // Here the NUL sits inside the object, before the value. Only the refusal is checked, not its
  // wording.
  EXPECT_FALSE(common::parse_json(std::string("{\"a\":\0 1}", 9)));
}

TEST(Json, ErrorsAboutAHugeTextQuoteOnlyItsStart) {
  // At 1 MiB, a token echoed whole would break the 500-byte limit below many times over.
  const std::string huge(1 << 20, 'a');
  const struct {
    std::string text;
    std::string cause;  // what the error must still say
  } cases[] = {
      {"[\"" + huge + "\\q\"]", "forbidden character after backslash"},
      {"{\"" + huge + "\\q\":1}", "while parsing object key"},
      {"{\"" + huge, "missing closing quote"},
      {"{} \"" + huge + "\\q\"", "expected end of input"},
      {"[1" + std::string(1 << 20, '0') + "]", "number overflow"},
      {"{\"" + huge + "\":1,\"" + huge + "\":2}", "duplicate field `" + std::string(200, 'a') + "\u2026`"},
  };
  for (const auto& c : cases) {
    // The last case is valid JSON apart from its repeated key, so the plain parse would accept it.
    const auto parsed = common::parse_json_unique_keys(c.text);
    ASSERT_FALSE(parsed) << c.cause;
    EXPECT_LT(parsed.error().size(), 500U) << parsed.error().substr(0, 500);
    EXPECT_NE(parsed.error().find(c.cause), std::string::npos) << parsed.error().substr(0, 500);
    EXPECT_NE(parsed.error().find("line 1, column "), std::string::npos) << parsed.error().substr(0, 500);
  }
}

TEST(Json, NestingIsCappedAtTheSameDepthForEveryParse) {
  const auto nested = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  EXPECT_TRUE(common::parse_json(nested(common::kMaxJsonDepth)));
  EXPECT_TRUE(common::parse_json_unique_keys(nested(common::kMaxJsonDepth)));
  // The second text is 16 Mi opening brackets with no closing one: the depth limit has to end the
  // parse at bracket 257, before the missing brackets can be noticed.
  for (const std::string& text : {nested(common::kMaxJsonDepth + 1), std::string(16 << 20, '[')}) {
    for (const auto& parsed : {common::parse_json(text), common::parse_json_unique_keys(text)}) {
      ASSERT_FALSE(parsed);
      EXPECT_EQ(parsed.error(), "nested too deeply (more than 256 levels) at line 1, column 257");
    }
  }
  // The object itself is level 1, so the 256th bracket on the second line opens level 257; hence
  // column 256 and not 257.
  const auto objects = common::parse_json("{\"a\":\n" + std::string(300, '[') + "]");
  ASSERT_FALSE(objects);
  EXPECT_EQ(objects.error(), "nested too deeply (more than 256 levels) at line 2, column 256");
}

TEST(Json, AParseErrorQuotesOnlyTheStartOfAHugeToken) {
  const auto parsed = common::parse_json("[\"" + std::string(1 << 20, 'a') + "\\q\"]");
  ASSERT_FALSE(parsed);
  // The quoted part stops after 200 characters: the token's opening quote and 199 letters, then
  // the ellipsis.
  EXPECT_TRUE(parsed.error().ends_with("last read: '\"" + std::string(199, 'a') + "\u2026'")) << parsed.error();
  EXPECT_LT(parsed.error().size(), 400U);
}

TEST(Json, ParseErrorsAreTextNotExceptions) {
  // No try block surrounds these calls, so an exception leaving a parse would fail the test just
  // as a success would.
  EXPECT_FALSE(common::parse_json("{"));
  EXPECT_FALSE(common::parse_json_unique_keys("not json"));
}

}  // namespace
