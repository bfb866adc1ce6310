// save_recording's byte array and ending: every rejection must read exactly as the dispatcher's
// argument readers word it, and come before anything is written.
#include "audio/recording_arguments.h"

#include <gtest/gtest.h>

#include "common/clock.h"
#include "fake_tools.h"
#include "support/fake_app.h"

namespace {

// The arguments as the bridge hands them over; text that is no JSON stands for none.
lib::Args args_of(const std::string& text) {
  // Text that fails to parse becomes a null value, so the readers still run and give their own
  // rejection.
  auto parsed = common::parse_json(text);
  return lib::Args("save_recording", parsed ? std::move(*parsed) : common::Json());
}

// What the dispatcher's own readers answer for the same text: bytes first, then ext.
std::string reference_rejection(const std::string& text) {
  // Stops at the first failure, so when both arguments are bad the error about bytes wins, and the
  // code under test must keep that order. An empty result means that neither reader objected.
  lib::Args args = args_of(text);
  auto bytes = args.byte_array("bytes");
  if (!bytes) return bytes.error();
  auto ext = args.string("ext");
  return ext ? "" : ext.error();
}

TEST(RecordingArguments, RejectsExactlyAsTheDispatcherReadersDo) {
  // Expected messages come from the dispatcher's readers and are not spelled out, so the two
  // cannot drift apart unnoticed. Among the rows, 1e2 is a whole number in a form that is still
  // refused, 18446744073709551616 is 2 to the 64th, one more than 64 bits hold, and the last two
  // repeat a name.
  const std::vector<std::string> texts{
      R"({"bytes":[1,256],"ext":"webm"})",
      R"({"bytes":[-1],"ext":"webm"})",
      R"({"bytes":[1.5],"ext":"webm"})",
      R"({"bytes":[1e2],"ext":"webm"})",
      R"({"bytes":["1"],"ext":"webm"})",
      R"({"bytes":[true],"ext":"webm"})",
      R"({"bytes":[null],"ext":"webm"})",
      R"({"bytes":[[1]],"ext":"webm"})",
      R"({"bytes":[{"a":1}],"ext":"webm"})",
      R"({"bytes":[1,18446744073709551616],"ext":"webm"})",
      R"({"bytes":"AAEC","ext":"webm"})",
      R"({"bytes":null,"ext":"webm"})",
      R"({"bytes":{"0":1},"ext":"webm"})",
      R"({"bytes":7,"ext":"webm"})",
      R"({"ext":"webm"})",
      R"({"bytes":[1]})",
      R"({"bytes":[1],"ext":null})",
      R"({"bytes":[1],"ext":5})",
      R"({"bytes":[1],"ext":["webm"]})",
      R"({"bytes":[1],"ext":{}})",
      R"([1,2,3])",
      R"("text")",
      R"(42)",
      R"({"bytes":[300],"bytes":[1],"ext":"webm","ext":7})",
      R"({"bytes":[1],"bytes":[300],"ext":"webm"})",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    lib::Args args = args_of(text);
    auto read = audio::read_recording_arguments(args);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), reference_rejection(text));
  }
}

TEST(RecordingArguments, ReadsBytesAndEndingLikeTheDispatcherReaders) {
  // The 999 sits in a nested object and must not be taken for the real bytes; the same goes for
  // the nested arrays after ext. The last two texts lack both arguments and take the rejection
  // branch.
  for (const std::string text : {R"({"bytes":[0,1,127,128,255],"ext":"m4a"})", R"({"ext":"webm","bytes":[]})",
                                 R"({"other":{"bytes":[999]},"bytes":[5],"ext":"a/b","more":[[1,2],{"x":[3]}]})",
                                 R"({"bytes":[300],"bytes":[1],"ext":"webm"})", "{}", ""}) {
    SCOPED_TRACE(text);
    lib::Args args = args_of(text);
    auto read = audio::read_recording_arguments(args);
    // Built afresh from the same text, so nothing the first reading did to its own arguments can
    // affect the reference.
    lib::Args reference = args_of(text);
    auto bytes = reference.byte_array("bytes");
    auto ext = reference.string("ext");
    // Both sides must agree on success before values are compared, as a failed result holds no
    // value to read.
    ASSERT_EQ(read.has_value(), bytes.has_value() && ext.has_value());
    if (!read) {
      EXPECT_EQ(read.error(), reference_rejection(text));
      continue;
    }
    EXPECT_EQ(read->bytes, *bytes);
    EXPECT_EQ(read->ext, *ext);
  }
}

TEST(RecordingArguments, RefusesABytesPayloadLikeTheDispatcher) {
  lib::Args args("save_recording", nullptr, true);
  auto read = audio::read_recording_arguments(args);
  ASSERT_FALSE(read.has_value());
  lib::Args reference("save_recording", nullptr, true);
  // Only the error for bytes is compared, because that argument is read first and its failure ends
  // the call.
  EXPECT_EQ(read.error(), reference.byte_array("bytes").error());
}

TEST(RecordingArguments, ABadElementRejectsTheCallBeforeAnyFileIsWritten) {
  audio_testing::ToolFolder tools;
  testing_support::FakeApp app;
  // The bad element comes after two good ones, so code that wrote bytes out while still reading
  // them would leave a file behind.
  for (const std::string element : {"256", "-1", "1.5"}) {
    auto saved = app.invoke("save_recording", R"({"bytes":[1,2,)" + element + R"(],"ext":"webm"})");
    ASSERT_FALSE(saved.has_value());
    EXPECT_TRUE(saved.error().starts_with("invalid args `bytes` for command `save_recording`: ")) << saved.error();
  }
  EXPECT_TRUE(tools.files_in("recordings").empty());
  // Not even the folder is made, which shows that the arguments are checked before storage is
  // touched.
  EXPECT_FALSE(std::filesystem::exists(tools.folder("recordings")));
}

TEST(RecordingArguments, ReadsALargeRecordingWithoutTrouble) {
  std::string text = R"({"ext":"webm","bytes":[)";
  // About 10.7 million characters of JSON, enough to expose a reader whose cost or stack use grows
  // badly with the number of elements.
  const std::size_t count = 3'000'000;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += ',';
    text += std::to_string(i % 256);
  }
  text += "]}";
  lib::Args args = args_of(text);
  auto read = audio::read_recording_arguments(args);
  ASSERT_TRUE(read.has_value()) << read.error();
  ASSERT_EQ(read->bytes.size(), count);
  // The values repeat every 256 elements, so index 257 holds 257 - 256 = 1. This looks past the
  // first wrap, where a slip by one would show.
  EXPECT_EQ(read->bytes[257], 1);
  EXPECT_EQ(read->ext, "webm");
}

}  // namespace
