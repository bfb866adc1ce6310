// The library's commands through the real dispatcher: exact answers and argument rejections.
#include <gtest/gtest.h>

#include <memory>

#include "library_fixture.h"
#include "support/fake_app.h"

namespace {

using common::Json;
using testing_support::FakeApp;

// Drives the transcript library's commands by name through a FakeApp and compares the answers with
// fixed texts. The base fixture opens a real database file under a fixed clock; SetUp then hands
// that db_ to app_ and stores one transcript, job_a, so commands and direct history calls see the
// same rows. call() folds a result into one string, which lets most tests keep their cases in
// tables. Rows of a table share one library, so an accepted edit changes what later rows find. The
// last test uses no fixture and shows the answer when no library is managed.
class HistoryCommands : public history_testing::LibraryTest {
 protected:
  // The base step must come first: it sets the clock and opens db_, which is an empty pointer
  // until then. If an ASSERT here fails, gtest does not run the test body.
  void SetUp() override {
    LibraryTest::SetUp();
    app_.state().manage(db_);
    auto lock = db_->lock();
    // The expected answers derive from these two rows: the last end gives durationMs 2000, and
    // "One two" plus "three" gives wordCount 3.
    const std::vector<common::Segment> segments{{0, 1000, "One two", std::nullopt},
                                                {1000, 2000, "three", std::nullopt}};
    // Stored directly because the fixture's save() fixes the model and language and cannot set a
    // source type. The lock above lasts until SetUp returns, so it is released before a test
    // invokes a command.
    ASSERT_TRUE(history::save_transcript(lock.connection(), {.id = "job_a",
                                                             .file_path = "/m/a.mp3",
                                                             .file_name = "a.mp3",
                                                             .model = "base",
                                                             .language = "en",
                                                             .source_type = common::SourceType::Microphone,
                                                             .segments = segments}));
  }

  // The answer as compact JSON text, or "error: " and the rejection.
  std::string call(const std::string& name, const std::string& args = "{}") {
    // The arguments go in as JSON text, so a test can also send text that is not an object.
    const auto answer = app_.invoke(name, args);
    // A command without a result dumps as "null", and a JSON string would carry quotes, so a
    // success cannot be mistaken for the "error: " form.
    return answer ? common::dump_compact(*answer) : "error: " + answer.error();
  }

  // As a member of the derived class it is destroyed before the base's db_ and temporary folder.
  FakeApp app_;
};

TEST_F(HistoryCommands, AnswerWithTheRecordsAsJson) {
  // Pins key order as well as values. createdAt is in seconds: the fixture's clock of
  // 1'700'000'000'000 ms divided by 1000. Values that were never set appear as null instead of
  // being left out.
  EXPECT_EQ(call("get_transcript", R"({"id":"job_a"})"),
            R"({"id":"job_a","fileName":"a.mp3","filePath":"/m/a.mp3","model":"base","language":"en",)"
            R"("durationMs":2000,"wordCount":3,"createdAt":1700000000,"sourceType":"microphone","sourceUrl":null,)"
            R"("initialPrompt":null,"segments":[{"startMs":0,"endMs":1000,"text":"One two","speakerId":null},)"
            R"({"startMs":1000,"endMs":2000,"text":"three","speakerId":null}],"speakers":[]})");
  // The command takes no arguments, so even a bare JSON string is accepted. List entries stop at
  // sourceUrl; the prompt, segments and speakers come with get_transcript only.
  EXPECT_EQ(call("list_transcripts", R"("not an object")"),
            R"([{"id":"job_a","fileName":"a.mp3","filePath":"/m/a.mp3","model":"base","language":"en",)"
            R"("durationMs":2000,"wordCount":3,"createdAt":1700000000,"sourceType":"microphone","sourceUrl":null}])");
  // Search ignores case here: "TWO" finds the segment "One two".
  EXPECT_EQ(call("search_transcripts", R"({"query":"TWO"})"), R"(["job_a"])");
  // A blank query is no error and matches nothing, instead of matching everything.
  EXPECT_EQ(call("search_transcripts", R"({"query":"  "})"), "[]");
  EXPECT_EQ(call("create_speaker", R"({"transcriptId":"job_a","name":"Ann"})"),
            R"({"id":1,"name":"Ann","color":"#F5A623"})");
}

TEST_F(HistoryCommands, EditsAnswerNullOrTheirErrorText) {
  struct Case {
    const char* name;
    const char* args;
    const char* answer;
  };
  // The order matters. Segment 1 starts as 1000-2000; a start of 900 would cut into segment 0,
  // which ends at 1000, while 1000-2500 only touches it and passes. With -1 and -5 both the start
  // and the order of the times are wrong, and the start is what gets reported. Shifting by -1
  // would take segment 0 below zero. The largest 64-bit offset still fits when added to 0 but
  // overflows when added to 1000. Refused rows must leave no trace, or the rows after them would
  // answer differently.
  const Case cases[] = {
      {"rename_transcript", R"({"transcriptId":"job_a","fileName":"  Talk "})", "null"},
      {"rename_transcript", R"({"transcriptId":"job_a","fileName":"\t"})", "error: name cannot be empty"},
      {"update_segment_text", R"({"transcriptId":"job_a","idx":1,"text":"four five"})", "null"},
      {"update_segment_timing", R"({"transcriptId":"job_a","idx":1,"startMs":-1,"endMs":-5})",
       "error: start timestamp must be 0 or later"},
      {"update_segment_timing", R"({"transcriptId":"job_a","idx":1,"startMs":900,"endMs":1500})",
       "error: segment would overlap the previous segment"},
      {"update_segment_timing", R"({"transcriptId":"job_a","idx":1,"startMs":1000,"endMs":2500})", "null"},
      {"shift_transcript_timestamps", R"({"transcriptId":"job_a","offsetMs":-1})",
       "error: shift would move timestamps before 00:00"},
      {"shift_transcript_timestamps", R"({"transcriptId":"job_a","offsetMs":9223372036854775807})",
       "error: shift would move timestamps out of range"},
      {"shift_transcript_timestamps", R"({"transcriptId":"job_a","offsetMs":500})", "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.name, c.args), c.answer) << c.name << " " << c.args;

  // The sum of the accepted rows: the name is stored trimmed, 0-1000 and 1000-2500 moved by 500
  // become 500-1500 and 1500-3000, and the duration follows the new last end. "One two" and "four
  // five" make 4 words.
  EXPECT_EQ(call("get_transcript", R"({"id":"job_a"})"),
            R"({"id":"job_a","fileName":"Talk","filePath":"/m/a.mp3","model":"base","language":"en",)"
            R"("durationMs":3000,"wordCount":4,"createdAt":1700000000,"sourceType":"microphone","sourceUrl":null,)"
            R"("initialPrompt":null,"segments":[{"startMs":500,"endMs":1500,"text":"One two","speakerId":null},)"
            R"({"startMs":1500,"endMs":3000,"text":"four five","speakerId":null}],"speakers":[]})");
}

TEST_F(HistoryCommands, SpeakerCommandsAddressSpeakersByTranscriptAndId) {
  // Fatal on failure, because the steps below address this speaker by id 1.
  ASSERT_EQ(call("create_speaker", R"({"transcriptId":"job_a","name":"Ann"})"),
            R"({"id":1,"name":"Ann","color":"#F5A623"})");
  EXPECT_EQ(call("assign_segment_speaker", R"({"transcriptId":"job_a","idx":0,"speakerId":1})"), "null");
  EXPECT_EQ(call("rename_speaker", R"({"transcriptId":"job_a","speakerId":1,"name":"Anna"})"), "null");
  // Reads the rows through the library itself, so the "null" answers above are backed by stored
  // data.
  auto detail = history::get_transcript(*db_, "job_a");
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->segments[0].speaker_id, 1);
  EXPECT_EQ(detail->speakers[0].name, "Anna");

  // Null and an absent key both clear.
  EXPECT_EQ(call("assign_segment_speaker", R"({"transcriptId":"job_a","idx":0,"speakerId":null})"), "null");
  EXPECT_EQ(history::get_transcript(*db_, "job_a")->segments[0].speaker_id, std::nullopt);
  // Assigns again so that the call without the key has something to clear; otherwise the next
  // check would hold even if that call did nothing.
  ASSERT_EQ(call("assign_segment_speaker", R"({"transcriptId":"job_a","idx":0,"speakerId":1})"), "null");
  EXPECT_EQ(call("assign_segment_speaker", R"({"transcriptId":"job_a","idx":0})"), "null");
  EXPECT_EQ(history::get_transcript(*db_, "job_a")->segments[0].speaker_id, std::nullopt);

  EXPECT_EQ(call("delete_speaker", R"({"transcriptId":"job_a","speakerId":1})"), "null");
  // A segment is deleted by its start time, not by its index; 0 is the start of the first one.
  EXPECT_EQ(call("delete_segment", R"({"transcriptId":"job_a","startMs":0})"), "null");
  EXPECT_EQ(call("delete_transcript", R"({"id":"job_a"})"), "null");
  EXPECT_EQ(call("list_transcripts"), "[]");
}

TEST_F(HistoryCommands, WhatDoesNotExistIsNamedAndNothingChanges) {
  ASSERT_EQ(call("create_speaker", R"({"transcriptId":"job_a","name":"Ann"})"),
            R"({"id":1,"name":"Ann","color":"#F5A623"})");
  // A second transcript supplies a speaker that exists but belongs elsewhere.
  save("job_b", {history_testing::segment(0, 500, "other")});
  // Speaker ids run on across transcripts, so Bob gets 2. That makes id 2 the foreign speaker in
  // the table below, whereas 999 exists nowhere.
  ASSERT_EQ(call("create_speaker", R"({"transcriptId":"job_b","name":"Bob"})"),
            R"({"id":2,"name":"Bob","color":"#F5A623"})");
  // Taken after the setup edits, so any later difference comes from the refused calls.
  const std::string before = call("get_transcript", R"({"id":"job_a"})");
  const std::string list_before = call("list_transcripts");

  struct Case {
    const char* name;
    const char* args;
    const char* answer;
  };
  constexpr const char* kTranscript = "error: transcript not found";
  constexpr const char* kSegment = "error: segment not found";
  constexpr const char* kSpeaker = "error: speaker not found";
  // The transcript is looked up first: a bad transcript id is reported even when the offset is 0
  // and nothing would move. An index of -1 is a missing segment, not an argument error. Clearing a
  // speaker on segment 999 still fails, so a null speaker does not skip the segment lookup.
  // Speaker 2 under job_a must be refused, or one transcript could edit another's speakers.
  const Case cases[] = {
      {"get_transcript", R"({"id":"no_such"})", kTranscript},
      {"delete_transcript", R"({"id":"no_such"})", kTranscript},
      {"rename_transcript", R"({"transcriptId":"no_such","fileName":"x"})", kTranscript},
      {"update_segment_text", R"({"transcriptId":"no_such","idx":0,"text":"x"})", kTranscript},
      {"update_segment_text", R"({"transcriptId":"job_a","idx":999,"text":"x"})", kSegment},
      {"update_segment_text", R"({"transcriptId":"job_a","idx":-1,"text":"x"})", kSegment},
      {"update_segment_timing", R"({"transcriptId":"no_such","idx":0,"startMs":0,"endMs":10})", kTranscript},
      {"update_segment_timing", R"({"transcriptId":"job_a","idx":999,"startMs":5000,"endMs":6000})", kSegment},
      {"shift_transcript_timestamps", R"({"transcriptId":"no_such","offsetMs":500})", kTranscript},
      {"shift_transcript_timestamps", R"({"transcriptId":"no_such","offsetMs":0})", kTranscript},
      {"delete_segment", R"({"transcriptId":"no_such","startMs":0})", kTranscript},
      {"create_speaker", R"({"transcriptId":"no_such","name":"X"})", kTranscript},
      {"rename_speaker", R"({"transcriptId":"no_such","speakerId":1,"name":"X"})", kTranscript},
      {"rename_speaker", R"({"transcriptId":"job_a","speakerId":999,"name":"X"})", kSpeaker},
      {"rename_speaker", R"({"transcriptId":"job_a","speakerId":2,"name":"X"})", kSpeaker},
      {"delete_speaker", R"({"transcriptId":"no_such","speakerId":1})", kTranscript},
      {"delete_speaker", R"({"transcriptId":"job_a","speakerId":2})", kSpeaker},
      {"assign_segment_speaker", R"({"transcriptId":"no_such","idx":0,"speakerId":1})", kTranscript},
      {"assign_segment_speaker", R"({"transcriptId":"job_a","idx":999,"speakerId":null})", kSegment},
      {"assign_segment_speaker", R"({"transcriptId":"job_a","idx":0,"speakerId":999})", kSpeaker},
      {"assign_segment_speaker", R"({"transcriptId":"job_a","idx":0,"speakerId":2})", kSpeaker},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.name, c.args), c.answer) << c.name << " " << c.args;

  EXPECT_EQ(call("get_transcript", R"({"id":"job_a"})"), before);
  EXPECT_EQ(call("list_transcripts"), list_before);
  // Bob is the row that a rename or delete by speaker id alone, ignoring the transcript, would
  // have hit.
  EXPECT_EQ(history::get_transcript(*db_, "job_b")->speakers.at(0).name, "Bob");
}

// Each text the page can store or search with, one character over its limit and at it. Characters
// are counted, not bytes: "é" takes two bytes.
TEST_F(HistoryCommands, TextsOverTheirLimitAreRefusedBeforeAnyWrite) {
  // rename_speaker in the table needs speaker 1 to exist, so that only the length can cause a
  // refusal.
  ASSERT_EQ(call("create_speaker", R"({"transcriptId":"job_a","name":"Ann"})"),
            R"({"id":1,"name":"Ann","color":"#F5A623"})");
  // Makes the byte count differ from the character count: 4096 characters are 8192 bytes, so a
  // limit counted in bytes would refuse the text that must pass.
  const auto text_of = [](std::size_t characters) {
    std::string text;
    for (std::size_t i = 0; i < characters; ++i) text += "\u00e9";
    return text;
  };
  struct Case {
    const char* name;
    Json args;  // the text goes under `key`
    const char* key;
    std::size_t limit;
    const char* refusal;
  };
  const std::vector<Case> cases = {
      {"search_transcripts", Json::object(), "query", 4096, "search text is too long (at most 4096 characters)"},
      {"rename_transcript",
       {{"transcriptId", "job_a"}},
       "fileName",
       4096,
       "name is too long (at most 4096 characters)"},
      {"create_speaker",
       {{"transcriptId", "job_a"}},
       "name",
       4096,
       "speaker name is too long (at most 4096 characters)"},
      {"rename_speaker",
       {{"transcriptId", "job_a"}, {"speakerId", 1}},
       "name",
       4096,
       "speaker name is too long (at most 4096 characters)"},
      {"update_segment_text",
       {{"transcriptId", "job_a"}, {"idx", 0}},
       "text",
       100000,
       "segment text is too long (at most 100000 characters)"},
  };
  // The refusals all run before the first accepted text, so each can be compared with this one
  // snapshot.
  const std::string before = call("get_transcript", R"({"id":"job_a"})");
  for (const auto& c : cases) {
    Json args = c.args;
    args[c.key] = text_of(c.limit + 1);
    const auto refused = app_.invoke(c.name, args);
    // Fatal, because error() may only be read when the call was refused.
    ASSERT_FALSE(refused) << c.name;
    EXPECT_EQ(refused.error(), c.refusal);
    EXPECT_EQ(call("get_transcript", R"({"id":"job_a"})"), before) << c.name;
  }
  for (const auto& c : cases) {
    Json args = c.args;
    args[c.key] = text_of(c.limit);
    const auto accepted = app_.invoke(c.name, args);
    // The streamed error() is evaluated only when the expectation fails, so it is not read on
    // success.
    EXPECT_TRUE(accepted) << c.name << ": " << accepted.error();
  }
  const auto detail = history::get_transcript(*db_, "job_a");
  ASSERT_TRUE(detail);
  // The texts come back whole, not cut. Two speakers now carry the same long name, the created one
  // and the renamed Ann, so it does not matter which is listed first.
  EXPECT_EQ(detail->summary.file_name, text_of(4096));
  EXPECT_EQ(detail->segments.at(0).text, text_of(100000));
  EXPECT_EQ(detail->speakers.at(0).name, text_of(4096));
}

TEST_F(HistoryCommands, RejectMissingOrIllTypedArgumentsBeforeRunning) {
  struct Case {
    const char* name;
    const char* args;
    const char* rejection;
  };
  // Only the first bad argument is named: the row without idx also has an ill-typed startMs, yet
  // idx is reported. A fraction is refused, not rounded. The last offset is one above the 64-bit
  // maximum, so it already fails as an argument; the maximum itself parses and is left to the
  // command to judge. A null name is refused, unlike a null speakerId, which clears.
  const Case cases[] = {
      {"get_transcript", "{}",
       "invalid args `id` for command `get_transcript`: command get_transcript missing required key id"},
      {"get_transcript", R"({"id":5})",
       "invalid args `id` for command `get_transcript`: invalid type: integer `5`, expected a string"},
      {"update_segment_timing", R"({"transcriptId":"job_a","idx":1,"startMs":1.5,"endMs":3000})",
       "invalid args `startMs` for command `update_segment_timing`: invalid type: floating point `1.5`, expected i64"},
      {"update_segment_timing", R"({"transcriptId":"job_a","startMs":"x"})",
       "invalid args `idx` for command `update_segment_timing`: command update_segment_timing missing required key "
       "idx"},
      {"assign_segment_speaker", R"({"transcriptId":"job_a","idx":0,"speakerId":"1"})",
       "invalid args `speakerId` for command `assign_segment_speaker`: invalid type: string \"1\", expected i64"},
      {"rename_transcript", R"({"transcriptId":"job_a","fileName":null})",
       "invalid args `fileName` for command `rename_transcript`: invalid type: null, expected a string"},
      {"shift_transcript_timestamps", R"({"transcriptId":"job_a","offsetMs":9223372036854775808})",
       "invalid args `offsetMs` for command `shift_transcript_timestamps`: invalid value: integer "
       "`9223372036854775808`, expected i64"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.name, c.args), "error: " + std::string(c.rejection)) << c.args;

  // Confirms that the timing and rename rows stopped before the library: the start and the name
  // are as SetUp stored them.
  const auto detail = history::get_transcript(*db_, "job_a");
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->segments[1].start_ms, 1000);
  EXPECT_EQ(detail->summary.file_name, "a.mp3");
}

// Uses plain TEST, since the fixture would register a library. The command must answer with an
// error, not crash, when its state is absent.
TEST(HistoryCommandsWithoutLibrary, NameTheMissingState) {
  FakeApp app;
  const auto answer = app.invoke("list_transcripts");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "state not managed for field `db` on command `list_transcripts`");
}

}  // namespace
