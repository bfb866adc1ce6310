// Segment edits: text, timing with its checks, deletion with renumbering, and timestamp shifts.
#include <limits>

#include "library_fixture.h"

namespace {

using history_testing::LibraryTest;
using history_testing::segment;

// Both ends of the 64-bit range serve as shift offsets, to show that a sum past either end is
// refused and does not wrap round.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// The timing, position and crash tests start from save_four, whose segments touch end to start, so
// a change of one millisecond outwards already overlaps a neighbour. Results are read back through
// detail or plain SQL and not taken from the edit's own return value.
class SegmentEdits : public LibraryTest {
 protected:
  // Four touching one-second segments "a" to "d".
  void save_four(const std::string& id) {
    save(id, {segment(0, 1000, "a"), segment(1000, 2000, "b"), segment(2000, 3000, "c"), segment(3000, 4000, "d")});
  }

  // Start and end pairs in the order detail lists the segments, so a comparison checks the order
  // as well as the times.
  std::vector<std::pair<std::int64_t, std::int64_t>> times(const std::string& id) {
    std::vector<std::pair<std::int64_t, std::int64_t>> result;
    for (const auto& s : detail(id).segments) result.emplace_back(s.start_ms, s.end_ms);
    return result;
  }

  // The edited mark is read from the table itself. A query without a result gives -1, which no
  // expected count equals, so it cannot pass for "no edits".
  std::int64_t edited_count(const std::string& id) {
    return query_int("SELECT COUNT(*) FROM segments WHERE transcript_id = ?1 AND edited = 1", id).value_or(-1);
  }
};

TEST_F(SegmentEdits, TextIsStoredAsGivenAndMarksTheSegmentEdited) {
  save_four("t");
  ASSERT_TRUE(history::update_segment_text(*db_, "t", 2, "  spaced  out "));
  ASSERT_TRUE(history::update_segment_text(*db_, "t", 3, ""));
  EXPECT_EQ(texts("t"), (std::vector<std::string>{"a", "b", "  spaced  out ", ""}));
  EXPECT_EQ(edited_count("t"), 2);
  // Trimmed of its outer spaces, the third text has two separators and so counts as three words,
  // the empty one between them included. The empty text adds none: 1 + 1 + 3 + 0 = 5.
  EXPECT_EQ(detail("t").summary.word_count, 2 + 3);  // "a", "b", "spaced  out" (two spaces)
}

TEST_F(SegmentEdits, TimingChecksComeInOrderAndTouchingIsAllowed) {
  struct Case {
    std::int64_t idx, start, end;
    const char* error;  // null: accepted
  };
  // Rows that break two rules at once fix the order of the checks. Start -1 with end -5 reports
  // the start, and 999 to 2001 overlaps both neighbours but reports the previous one. Segment 3 is
  // the last, so its end has no upper neighbour and 99999 passes. Index 9 has valid times, so only
  // the missing segment can refuse it.
  const Case cases[] = {
      {1, -1, -5, "start timestamp must be 0 or later"},
      {1, 500, 500, "end timestamp must be later than start timestamp"},
      {1, 600, 400, "end timestamp must be later than start timestamp"},
      {1, 999, 1500, "segment would overlap the previous segment"},
      {1, 1000, 2001, "segment would overlap the next segment"},
      {1, 999, 2001, "segment would overlap the previous segment"},
      {0, 5, 1001, "segment would overlap the next segment"},
      {1, 1000, 2000, nullptr},
      {1, 1100, 1900, nullptr},
      {0, 0, 1000, nullptr},
      {3, 2500, 99999, "segment would overlap the previous segment"},
      {3, 3000, 99999, nullptr},
      {9, 10, 20, "segment not found"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case gets its own transcript, because an accepted edit would move the neighbours the
    // next case is measured against.
    const std::string id = "timing" + std::to_string(n++);
    SCOPED_TRACE(id);
    save_four(id);
    const auto before = times(id);
    const auto result = history::update_segment_timing(*db_, id, c.idx, c.start, c.end);
    if (c.error != nullptr) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), c.error);
      EXPECT_EQ(times(id), before);
      EXPECT_EQ(edited_count(id), 0);
    } else {
      ASSERT_TRUE(result) << result.error();
      auto expected = before;
      expected[static_cast<std::size_t>(c.idx)] = {c.start, c.end};
      EXPECT_EQ(times(id), expected);
      // Accepted times mark the segment even when they equal the old ones, as 1000 to 2000 for
      // segment 1 does.
      EXPECT_EQ(edited_count(id), 1);
      // The duration follows the largest end. Edits inside the transcript leave it at 4000, while
      // moving the last end to 99999 raises it to that.
      EXPECT_EQ(detail(id).summary.duration_ms, std::max<std::int64_t>(4000, c.end));
    }
  }
}

// Deletion takes a start time, but the text edit takes a position. Once "b" is gone, "c" must move
// from position 2 to 1, or the edit at 1 would find no segment.
TEST_F(SegmentEdits, DeletingClosesUpPositionsSoLaterEditsReachTheShownSegment) {
  save_four("t");
  ASSERT_TRUE(history::delete_segment(*db_, "t", 1000));
  EXPECT_EQ(texts("t"), (std::vector<std::string>{"a", "c", "d"}));
  // Looks at the stored positions themselves, since the order of the texts would be the same with
  // a gap left in the numbering.
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM segments WHERE transcript_id = ?1 AND idx NOT IN (0, 1, 2)", "t"), 0);
  ASSERT_TRUE(history::update_segment_text(*db_, "t", 1, "C!"));
  EXPECT_EQ(texts("t"), (std::vector<std::string>{"a", "C!", "d"}));
  EXPECT_EQ(detail("t").summary.duration_ms, 4000);
}

// Two segments start at 1000, so one call removes both and leaves a gap of two. "c" has to move
// from position 3 to 1 for the edit at 1 to reach it.
TEST_F(SegmentEdits, DeletingRemovesEverySegmentWithThatStart) {
  save("t", {segment(0, 500, "a"), segment(1000, 1500, "b"), segment(1000, 1800, "b2"), segment(2000, 2500, "c")});
  ASSERT_TRUE(history::delete_segment(*db_, "t", 1000));
  EXPECT_EQ(texts("t"), (std::vector<std::string>{"a", "c"}));
  ASSERT_TRUE(history::update_segment_text(*db_, "t", 1, "last"));
  EXPECT_EQ(texts("t"), (std::vector<std::string>{"a", "last"}));
}

// No segment starts at 42, yet the call succeeds and still recomputes the figures. The text and
// times are chosen so that the figures from saving and from recomputing differ, which makes the
// refresh visible.
TEST_F(SegmentEdits, DeletingAnUnknownStartOnlyRefreshesTheFigures) {
  save("t", {segment(0, 6000, "a\tb"), segment(100, 5000, "c")});
  // Saving counts the tab as white space: two words in the first text and one in the second.
  EXPECT_EQ(detail("t").summary.word_count, 3);
  ASSERT_TRUE(history::delete_segment(*db_, "t", 42));
  EXPECT_EQ(texts("t"), (std::vector<std::string>{"a\tb", "c"}));
  // The recomputed count splits at spaces only, so "a\tb" is one word and the sum drops to 2. The
  // duration becomes the largest end, 6000, where saving took the last segment's 5000.
  EXPECT_EQ(detail("t").summary.word_count, 2);
  EXPECT_EQ(detail("t").summary.duration_ms, 6000);
}

TEST_F(SegmentEdits, FailedDeletionKeepsEverySegment) {
  save_four("t");
  // The trigger refuses the renumbering and not the removal of the row, so "b" can only survive if
  // the whole deletion is undone as one unit. Being temporary, the trigger belongs to the
  // connection and is not stored in the library file.
  execute(
      "CREATE TEMP TRIGGER refuse_renumber BEFORE UPDATE OF idx ON main.segments "
      "BEGIN SELECT RAISE(ABORT, 'injected failure'); END");
  const auto deleted = history::delete_segment(*db_, "t", 1000);
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error(), "injected failure");
  EXPECT_EQ(texts("t"), (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST_F(SegmentEdits, ShiftMovesEveryTimeUnlessItWouldLeaveTheRange) {
  save("t", {segment(500, 1000, "a"), segment(1000, 4000, "b")});
  struct Case {
    std::int64_t offset;
    const char* error;
  };
  // The limits come from the earliest start, 500, and the latest end, 4000. An offset of -501
  // would put the start at -1, and kMax - 3999 would put the end one past kMax. Both extreme
  // offsets must be refused with the right message, without the check itself overflowing.
  const Case refused[] = {
      {-1000, "shift would move timestamps before 00:00"},       {-501, "shift would move timestamps before 00:00"},
      {kMin, "shift would move timestamps before 00:00"},        {kMax, "shift would move timestamps out of range"},
      {kMax - 3999, "shift would move timestamps out of range"},
  };
  for (const auto& c : refused) {
    const auto shifted = history::shift_transcript_timestamps(*db_, "t", c.offset);
    ASSERT_FALSE(shifted) << c.offset;
    EXPECT_EQ(shifted.error(), c.error) << c.offset;
  }
  EXPECT_EQ(times("t"), (std::vector<std::pair<std::int64_t, std::int64_t>>{{500, 1000}, {1000, 4000}}));
  EXPECT_EQ(edited_count("t"), 0);

  // A zero offset is accepted but changes no time, so it leaves no segment marked as edited.
  ASSERT_TRUE(history::shift_transcript_timestamps(*db_, "t", 0));
  EXPECT_EQ(edited_count("t"), 0);

  // The largest shift back that is allowed: the first start lands exactly on 0.
  ASSERT_TRUE(history::shift_transcript_timestamps(*db_, "t", -500));
  EXPECT_EQ(times("t"), (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 500}, {500, 3500}}));
  EXPECT_EQ(edited_count("t"), 2);
  EXPECT_EQ(detail("t").summary.duration_ms, 3500);

  // The largest shift that fits keeps whole integers.
  ASSERT_TRUE(history::shift_transcript_timestamps(*db_, "t", kMax - 3500));
  // The last end was 3500 after the shift back, so adding kMax - 3500 reaches kMax exactly.
  EXPECT_EQ(detail("t").segments.back().end_ms, kMax);
  // SQLite turns an integer sum that overflows into a floating-point value, and typeof would show
  // that here.
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM segments WHERE typeof(end_ms) <> 'integer'"), 0);
}

TEST_F(SegmentEdits, AnEditCutShortByACrashLeavesNothingOfItBehind) {
  save_four("t");
  // Everything an edit may change: texts and times of the segments, their marks and the figures.
  const auto state = [this] {
    std::string text;
    for (const auto& s : detail("t").segments) {
      text += s.text + "@" + std::to_string(s.start_ms) + "-" + std::to_string(s.end_ms) + " ";
    }
    const auto& summary = detail("t").summary;
    return text + std::to_string(edited_count("t")) + " edited, " + std::to_string(summary.word_count) + " words, " +
           std::to_string(summary.duration_ms) + " ms";
  };
  struct Case {
    const char* name;
    std::function<common::Status(history::HistoryDb&)> edit;
  };
  // Each edit would change the state if it went through. The text raises the word count from 4 to
  // 7, the timing moves the last end to 9000, the shift moves every segment, and the deletion
  // removes "d".
  const Case cases[] = {
      {"text", [](auto& db) { return history::update_segment_text(db, "t", 1, "b and three more"); }},
      {"timing", [](auto& db) { return history::update_segment_timing(db, "t", 3, 3000, 9000); }},
      {"shift", [](auto& db) { return history::shift_transcript_timestamps(db, "t", 250); }},
      {"deletion", [](auto& db) { return history::delete_segment(db, "t", 3000); }},
  };
  const std::string before = state();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The figures are the edit's last write.
    kill_edit_at_first_write_to("transcripts", c.edit);
    // All cases share one transcript and one starting state, so segment writes that survived a
    // kill would show here, before the next case runs.
    EXPECT_EQ(state(), before);
  }
}

TEST_F(SegmentEdits, EditsOfMissingTranscriptsOrSegmentsFailAndChangeNothing) {
  save_four("t");
  const std::string before = common::dump_compact(common::Json(detail("t")));
  constexpr const char* kTranscript = "transcript not found";
  constexpr const char* kSegment = "segment not found";
  EXPECT_EQ(history::update_segment_text(*db_, "missing", 0, "x").error(), kTranscript);
  EXPECT_EQ(history::update_segment_timing(*db_, "missing", 0, 0, 10).error(), kTranscript);
  EXPECT_EQ(history::delete_segment(*db_, "missing", 0).error(), kTranscript);
  EXPECT_EQ(history::shift_transcript_timestamps(*db_, "missing", 10).error(), kTranscript);
  EXPECT_EQ(history::update_segment_text(*db_, "t", 99, "x").error(), kSegment);
  // Position 4 is one past the last segment. The times start after the last end and are valid in
  // themselves, so the refusal comes from the position alone.
  EXPECT_EQ(history::update_segment_timing(*db_, "t", 4, 9000, 9100).error(), kSegment);
  EXPECT_EQ(common::dump_compact(common::Json(detail("t"))), before);
  // An edit of an unknown id must not create a transcript row for it.
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM transcripts"), 1);
}

}  // namespace
