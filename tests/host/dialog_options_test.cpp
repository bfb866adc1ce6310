// What the page asks of a file dialog, and the refusal that names the option of the wrong kind.
#include "host/dialog_options.h"

#include <gtest/gtest.h>

namespace {

using common::Json;

// Wraps the arguments in the reader that carries the command name; that name,
// `plugin:dialog|open`, is what each refusal quotes, so the prefix in the second test must match
// it.
common::Result<host::DialogOptions> read(const Json& arguments) {
  lib::Args args("plugin:dialog|open", arguments);
  return host::read_dialog_options(args);
}

TEST(DialogOptions, ReadsEveryOptionAndLeavesAbsentOnesAtTheirDefaults) {
  const auto full = read(Json::parse(R"({"options":{"title":"Open media","defaultPath":"/home/u","multiple":true,
      "directory":false,"filters":[{"name":"Audio","extensions":["wav","MP3"]},{"name":"All","extensions":["*"]}]}})"));
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->title, "Open media");
  EXPECT_EQ(full->default_path, "/home/u");
  EXPECT_TRUE(full->multiple);
  ASSERT_EQ(full->filters.size(), 2U);
  EXPECT_EQ(full->filters[0].name, "Audio");
  // The extension keeps the page's spelling: "MP3" is not lowered here.
  EXPECT_EQ(full->filters[0].extensions, (std::vector<std::string>{"wav", "MP3"}));
  // Four ways of saying nothing must read alike: null arguments, an object without `options`,
  // `options` set to null, and fields that are each null. A null field therefore counts as absent
  // and not as a value of the wrong kind.
  for (const Json& arguments : {Json(), Json::object(), Json{{"options", nullptr}},
                                Json::parse(R"({"options":{"title":null,"filters":null,"multiple":null}})")}) {
    const auto defaults = read(arguments);
    ASSERT_TRUE(defaults) << arguments.dump();
    EXPECT_EQ(defaults->title, "");
    EXPECT_FALSE(defaults->multiple);
    EXPECT_TRUE(defaults->filters.empty());
  }
}

TEST(DialogOptions, AnOptionOfTheWrongKindIsRefusedByName) {
  const std::string prefix = "invalid args `options` for command `plugin:dialog|open`: ";
  const struct {
    const char* options;
    std::string error;
  } cases[] = {
      {R"({"title":5})", "field `title`: invalid type: integer `5`, expected a string"},
      {R"({"defaultPath":["/tmp"]})", "field `defaultPath`: invalid type: sequence, expected a string"},
      {R"({"multiple":"yes"})", "field `multiple`: invalid type: string \"yes\", expected a boolean"},
      {R"({"directory":1})", "field `directory`: invalid type: integer `1`, expected a boolean"},
      {R"({"filters":{"name":"Audio"}})", "field `filters`: invalid type: map, expected a sequence"},
      {R"({"filters":[{"name":"a"},"wav"]})", "field `filters[1]`: invalid type: string \"wav\", expected a map"},
      {R"({"filters":[{"name":7}]})", "field `filters[0].name`: invalid type: integer `7`, expected a string"},
      {R"({"filters":[{"name":"a","extensions":["wav",3]}]})",
       "field `filters[0].extensions[1]`: invalid type: integer `3`, expected a string"},
      {R"("Open media")", "invalid type: string \"Open media\", expected a map"},
  };
  for (const auto& c : cases) {
    // Each fragment becomes the whole value of `options`. The last case puts a bare string there,
    // so its message names no field, while `filters[0].extensions[1]` shows that positions count
    // from zero.
    const auto options = read(Json{{"options", Json::parse(c.options)}});
    // Stops the test if the options were accepted, because the next line reads the error of a
    // refused result.
    ASSERT_FALSE(options) << c.options;
    EXPECT_EQ(options.error(), prefix + c.error);
  }
}

}  // namespace
