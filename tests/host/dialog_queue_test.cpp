// Test builds answer file dialogs from a queue file; the end-to-end tests of choosing and saving
// files rely on each dialog taking exactly one answer, in order, and on the record of what it asked.
#include "host/dialog_queue.h"

#include <gtest/gtest.h>

#include <fstream>

#include "common/files.h"
#include "support/temp_dir.h"

namespace {

using common::Json;

// A failed read becomes a marker text, so a missing file shows up as an ordinary mismatch in the
// comparison.
std::string read_text(const std::filesystem::path& path) {
  auto text = common::read_file(path);
  return text ? *text : std::string("<unreadable>");
}

TEST(DialogQueue, EachDialogTakesTheNextAnswerAndRecordsWhatItWasAsked) {
  testing_support::TempDir temp;
  const auto queue = temp / "dialogs";
  // One JSON value per line: a string, a blank line, an array and null. That makes three answers
  // for the four calls below.
  ASSERT_TRUE(common::write_file_atomic(queue, "\"/media/a b.wav\"\n\n[\"/x.mp3\",\"/y.mp3\"]\nnull\n"));

  const Json filters = {{"filters", Json::array({{{"name", "Audio / Video"}, {"extensions", {"wav"}}}})}};
  EXPECT_EQ(*host::take_queued_dialog_answer(queue, "open", filters), "/media/a b.wav");
  EXPECT_EQ(*host::take_queued_dialog_answer(queue, "open", Json()), Json::array({"/x.mp3", "/y.mp3"}))
      << "a blank line is skipped";
  EXPECT_TRUE(host::take_queued_dialog_answer(queue, "save", {{"defaultPath", "t.srt"}})->is_null());
  // This null looks the same as the queued null before it; here the queue has run out.
  EXPECT_TRUE(host::take_queued_dialog_answer(queue, "open", Json())->is_null()) << "an empty queue cancels";

  // One record per call, in call order, including the call that found the queue empty. Options
  // that were not given are recorded as null.
  const std::string expected =
      Json{{"kind", "open"}, {"options", filters}}.dump() + "\n" + R"({"kind":"open","options":null})" + "\n" +
      R"({"kind":"save","options":{"defaultPath":"t.srt"}})" + "\n" + R"({"kind":"open","options":null})" + "\n";
  EXPECT_EQ(read_text(temp / "dialogs.asked"), expected);
}

TEST(DialogQueue, AMissingQueueCancelsAndADamagedLineFailsWithoutBeingTaken) {
  testing_support::TempDir temp;
  EXPECT_TRUE(host::take_queued_dialog_answer(temp / "none", "open", Json())->is_null());

  const auto queue = temp / "dialogs";
  // The first line lacks quotes and so is not JSON, while the second is a good answer. The call
  // must fail on the first and not move on to `/next.wav`.
  ASSERT_TRUE(common::write_file_atomic(queue, "/not/json\n\"/next.wav\"\n"));
  auto damaged = host::take_queued_dialog_answer(queue, "open", Json());
  ASSERT_FALSE(damaged.has_value());
  // The failed call leaves both lines in place, so a further call would meet the same damaged
  // line.
  EXPECT_EQ(read_text(queue), "/not/json\n\"/next.wav\"\n") << "the test sees the line it wrote wrong";
}

}  // namespace
