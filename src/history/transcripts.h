#pragma once
// Transcript-level operations: save, list, open, rename, delete, and the statistics upkeep.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "common/segment.h"
#include "common/source_type.h"
#include "history/db.h"
#include "history/records.h"

namespace history {

// A finished transcription as the library stores it.
struct NewTranscript {
  std::string id;  // the job id
  std::string file_path;
  std::string file_name;
  std::string model;
  std::string language;  // as requested: "auto" stays "auto"
  std::optional<std::string> initial_prompt;
  common::SourceType source_type = common::SourceType::File;
  std::optional<std::string> source_url;
  std::span<const common::Segment> segments;  // must outlive the call
};

// Stores a finished transcription. The caller holds the HistoryDb lock and passes its connection,
// so it can apply detected speakers under the same hold.
//
// The word count is the number of runs of non-white-space characters (Unicode White_Space) over all
// texts, the duration the end of the last segment of the list (0 for none). Segments get idx
// 0, 1, 2, ... in list order, no speaker (whatever speaker_id they carry) and edited 0. Everything
// is written in one savepoint: on any failure, such as an id that already has a row, nothing of
// this call stays in the database.
common::Status save_transcript(Connection& connection, const NewTranscript& transcript);

// Brings word_count and duration_ms of a transcript up to date after an edit, by a rule of its own:
// words are counted by U+0020 spaces in each text trimmed of spaces (other white space neither
// trims nor separates), and the duration is the largest segment end. The caller holds the lock.
common::Status recompute_transcript_stats(Connection& connection, std::string_view transcript_id);

// Every transcript, the most recently created first.
common::Result<std::vector<TranscriptSummary>> list_transcripts(HistoryDb& db);

// One transcript with its segments and speakers; "transcript not found" for an unknown id.
common::Result<TranscriptDetail> get_transcript(HistoryDb& db, std::string_view id);

// Stores the name trimmed of white space; "name cannot be empty" when nothing is left, and a name of
// more than kMaxNameCharacters is refused. An unknown id fails with "transcript not found".
common::Status rename_transcript(HistoryDb& db, std::string_view transcript_id, std::string_view file_name);

// Removes a transcript with its segments and speakers, all or nothing. An unknown id fails with
// "transcript not found". Its media file goes too when the library made it: a file directly in
// `imports_folder` (where bundle imports put their media) that no other transcript uses. Files the
// user chose are never touched; an empty `imports_folder` removes no file.
common::Status delete_transcript(HistoryDb& db, std::string_view id, const std::filesystem::path& imports_folder = {});

}  // namespace history
