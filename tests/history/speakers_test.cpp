// Speakers: palette colours, renames, deletion, assignment and detected speakers.
#include "library_fixture.h"

namespace {

using history_testing::LibraryTest;
using history_testing::segment;

// Tests work on "t", with three segments, and use "other" to check that speakers and their colours
// stay within one transcript. No segment has a speaker at the start.
class Speakers : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    save("t", {segment(0, 10, "a"), segment(10, 20, "b"), segment(20, 30, "c")});
    save("other", {segment(0, 10, "x")});
  }

  // Uses EXPECT because googletest's fatal assertions cannot be used in a function that returns a
  // value. After a failure the caller gets an empty Speaker and the test goes on, already marked
  // as failed.
  history::Speaker create(const std::string& transcript_id, const std::string& name) {
    auto speaker = history::create_speaker(*db_, transcript_id, name);
    EXPECT_TRUE(speaker) << speaker.error();
    return speaker ? *speaker : history::Speaker{};
  }

  // One entry per segment in order, with nullopt where no speaker is assigned.
  std::vector<std::optional<std::int64_t>> speaker_ids(const std::string& id) {
    std::vector<std::optional<std::int64_t>> result;
    for (const auto& s : detail(id).segments) result.push_back(s.speaker_id);
    return result;
  }

  std::vector<std::string> colours(const std::string& id) {
    std::vector<std::string> result;
    for (const auto& s : detail(id).speakers) result.push_back(s.color);
    return result;
  }
};

// The palette has eight colours, so the ninth speaker, at index 8, gets the first one again. Each
// transcript counts for itself: the first speaker of "other" starts at the first colour although
// "t" already has nine.
TEST_F(Speakers, ColoursFollowThePaletteAndWrapAfterEight) {
  std::vector<std::string> made;
  for (int i = 0; i < 9; ++i) made.push_back(create("t", "S" + std::to_string(i)).color);
  EXPECT_EQ(made, (std::vector<std::string>{"#F5A623", "#4ADE80", "#60A5FA", "#F472B6", "#A78BFA", "#FB923C", "#22D3EE",
                                            "#FBBF24", "#F5A623"}));
  EXPECT_EQ(create("other", "first of another transcript").color, "#F5A623");
}

TEST_F(Speakers, ColourFollowsTheCurrentCountSoItCanRepeatAfterADeletion) {
  create("t", "one");
  const auto second = create("t", "two");
  create("t", "three");
  ASSERT_TRUE(history::delete_speaker(*db_, "t", second.id));
  // Two speakers are left after the deletion, so the new one takes the palette entry at index 2,
  // the same one "three" got when it was made.
  EXPECT_EQ(create("t", "four").color, "#60A5FA");
  EXPECT_EQ(colours("t"), (std::vector<std::string>{"#F5A623", "#60A5FA", "#60A5FA"}));
}

// Speaker names are neither trimmed nor refused when empty, unlike transcript names, which
// rename_transcript trims and rejects when blank.
TEST_F(Speakers, NamesAreKeptExactlyAsGiven) {
  const auto speaker = create("t", "  Ann ");
  EXPECT_EQ(speaker.name, "  Ann ");
  EXPECT_EQ(common::dump_compact(common::Json(speaker)),
            R"({"id":)" + std::to_string(speaker.id) + R"(,"name":"  Ann ","color":"#F5A623"})");
  ASSERT_TRUE(history::rename_speaker(*db_, "t", speaker.id, ""));
  EXPECT_EQ(detail("t").speakers.at(0).name, "");
  // The speaker is addressed together with its transcript.
  const auto hijack = history::rename_speaker(*db_, "other", speaker.id, "Hijack");
  ASSERT_FALSE(hijack);
  EXPECT_EQ(hijack.error(), "speaker not found");
  EXPECT_EQ(detail("t").speakers.at(0).name, "");
}

TEST_F(Speakers, DeletingASpeakerClearsItsSegmentsOnly) {
  const auto ann = create("t", "Ann");
  const auto bob = create("t", "Bob");
  ASSERT_TRUE(history::assign_segment_speaker(*db_, "t", 0, ann.id));
  ASSERT_TRUE(history::assign_segment_speaker(*db_, "t", 1, bob.id));
  ASSERT_TRUE(history::assign_segment_speaker(*db_, "t", 2, ann.id));
  ASSERT_TRUE(history::delete_speaker(*db_, "t", ann.id));
  EXPECT_EQ(speaker_ids("t"), (std::vector<std::optional<std::int64_t>>{std::nullopt, bob.id, std::nullopt}));
  // Bob keeps the second colour. Colours are chosen at creation and are not handed out again when
  // another speaker goes.
  EXPECT_EQ(colours("t"), std::vector<std::string>{"#4ADE80"});
  EXPECT_EQ(history::delete_speaker(*db_, "t", 123456).error(), "speaker not found");
  EXPECT_EQ(history::delete_speaker(*db_, "t", ann.id).error(), "speaker not found");
}

TEST_F(Speakers, ADeletionCutShortByACrashLeavesTheSpeakerWithItsSegments) {
  const auto ann = create("t", "Ann");
  ASSERT_TRUE(history::assign_segment_speaker(*db_, "t", 0, ann.id));
  ASSERT_TRUE(history::assign_segment_speaker(*db_, "t", 2, ann.id));
  // Killed as the speaker's row goes, after its segments were cleared.
  kill_edit_at_first_write_to("speakers", [&](auto& db) { return history::delete_speaker(db, "t", ann.id); });
  // Both of Ann's segments point to her again, so the clearing and the removal of her row have to
  // be one transaction. Otherwise the speaker would remain but with no segments.
  EXPECT_EQ(speaker_ids("t"), (std::vector<std::optional<std::int64_t>>{ann.id, std::nullopt, ann.id}));
  EXPECT_EQ(colours("t"), std::vector<std::string>{"#F5A623"});
}

TEST_F(Speakers, AssignAcceptsOnlySpeakersOfTheSameTranscript) {
  const auto ann = create("t", "Ann");
  const auto stranger = create("other", "Stranger");
  ASSERT_TRUE(history::assign_segment_speaker(*db_, "t", 1, ann.id));

  // A speaker of another transcript is answered just like an id that exists nowhere, and segment 1
  // keeps Ann after both refusals.
  EXPECT_EQ(history::assign_segment_speaker(*db_, "t", 1, stranger.id).error(), "speaker not found");
  EXPECT_EQ(history::assign_segment_speaker(*db_, "t", 1, 999999).error(), "speaker not found");
  EXPECT_EQ(speaker_ids("t"), (std::vector<std::optional<std::int64_t>>{std::nullopt, ann.id, std::nullopt}));

  // An empty speaker id takes the assignment away again without touching the speaker.
  ASSERT_TRUE(history::assign_segment_speaker(*db_, "t", 1, std::nullopt));
  EXPECT_EQ(speaker_ids("t"), (std::vector<std::optional<std::int64_t>>(3, std::nullopt)));
  EXPECT_EQ(history::assign_segment_speaker(*db_, "t", 7, ann.id).error(), "segment not found");
  // Assigning and clearing speakers does not count as editing a segment; the mark is for text and
  // times.
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM segments WHERE edited = 1"), 0);
}

TEST_F(Speakers, DetectedSpeakersReplaceTheOldOnes) {
  const auto manual = create("t", "Manual");
  ASSERT_TRUE(history::assign_segment_speaker(*db_, "t", 2, manual.id));

  // Maps each index into the list of names to the id of the speaker row made for it.
  std::map<std::size_t, std::int64_t> labels;
  {
    // apply_auto_speakers takes a connection and not the HistoryDb, so the caller holds the lock
    // around it. The block ends the lock before the checks below read the library again.
    auto lock = db_->lock();
    // The second list has one label per segment in order, each an index into the names. Segment 0
    // gets "Speaker 2", segment 1 none and segment 2 "Speaker 1". "Speaker 3" labels no segment
    // but is stored all the same.
    auto applied = history::apply_auto_speakers(lock.connection(), "t", {"Speaker 1", "Speaker 2", "Speaker 3"},
                                                {1, std::nullopt, 0, 1});  // the fourth has no segment
    ASSERT_TRUE(applied) << applied.error();
    labels = *applied;
  }
  ASSERT_EQ(labels.size(), 3u);
  const auto speakers = detail("t").speakers;
  ASSERT_EQ(speakers.size(), 3u);
  // Colours start again at the first palette entry, so the replaced "Manual" no longer counts
  // towards the position.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(speakers[i].id, labels.at(i));
    EXPECT_EQ(speakers[i].name, "Speaker " + std::to_string(i + 1));
    EXPECT_EQ(speakers[i].color, history::kSpeakerPalette[i]);
  }
  // Segment 2 belonged to "Manual" before and now has the detected speaker of label 0.
  EXPECT_EQ(speaker_ids("t"), (std::vector<std::optional<std::int64_t>>{labels.at(1), std::nullopt, labels.at(0)}));
}

TEST_F(Speakers, LabelsWithoutANameGiveNoSpeaker) {
  std::int64_t only = 0;
  {
    auto lock = db_->lock();
    // Label 5 has no entry in the one-name list. Segment 1 is therefore left without a speaker,
    // and the call does not fail.
    const auto applied = history::apply_auto_speakers(lock.connection(), "t", {"Speaker 1"}, {0, 5, 0});
    ASSERT_TRUE(applied) << applied.error();
    only = applied->at(0);
  }
  EXPECT_EQ(speaker_ids("t"), (std::vector<std::optional<std::int64_t>>{only, std::nullopt, only}));
}

// With either list empty the call succeeds with an empty map and returns before it replaces
// anything, so a detection without results does not wipe speakers set by hand.
TEST_F(Speakers, NoNamesOrNoAssignmentsChangeNothing) {
  const auto manual = create("t", "Manual");
  ASSERT_TRUE(history::assign_segment_speaker(*db_, "t", 0, manual.id));
  {
    auto lock = db_->lock();
    const auto no_names = history::apply_auto_speakers(lock.connection(), "t", {}, {0, 0, 0});
    ASSERT_TRUE(no_names);
    EXPECT_TRUE(no_names->empty());
    const auto no_assignments = history::apply_auto_speakers(lock.connection(), "t", {"Speaker 1"}, {});
    ASSERT_TRUE(no_assignments);
    EXPECT_TRUE(no_assignments->empty());
  }
  EXPECT_EQ(detail("t").speakers.size(), 1u);
  EXPECT_EQ(speaker_ids("t"), (std::vector<std::optional<std::int64_t>>{manual.id, std::nullopt, std::nullopt}));
}

TEST_F(Speakers, FailedDetectionStoreKeepsTheOldSpeakers) {
  const auto manual = create("t", "Manual");
  ASSERT_TRUE(history::assign_segment_speaker(*db_, "t", 0, manual.id));
  // Only the second insert is refused, so "Speaker 1" has already gone in when the failure comes.
  execute(
      "CREATE TEMP TRIGGER refuse_second BEFORE INSERT ON main.speakers WHEN NEW.name = 'Speaker 2' "
      "BEGIN SELECT RAISE(ABORT, 'injected failure'); END");
  {
    auto lock = db_->lock();
    const auto applied = history::apply_auto_speakers(lock.connection(), "t", {"Speaker 1", "Speaker 2"}, {0, 1, 0});
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error(), "injected failure");
  }
  // "Manual" and its segment are back as they were and "Speaker 1" is gone, so the removal of the
  // old speakers and the inserts are undone together.
  ASSERT_EQ(detail("t").speakers.size(), 1u);
  EXPECT_EQ(detail("t").speakers[0].name, "Manual");
  EXPECT_EQ(speaker_ids("t"), (std::vector<std::optional<std::int64_t>>{manual.id, std::nullopt, std::nullopt}));
}

}  // namespace
