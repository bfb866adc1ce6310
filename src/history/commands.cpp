/*
 * Connects the command table to the history functions. A handler fetches the shared database,
 * reads its arguments by name, calls one function of the library and turns the outcome into JSON:
 * data for the queries and for a new speaker, null for the other changes. The first step that
 * fails ends the handler with that error, so a bad argument is reported before the library
 * function runs. Handlers keep no state of their own between calls.
 */
#include "history/commands.h"

#include "history/library_files.h"
#include "history/search.h"
#include "history/segment_edits.h"
#include "history/speakers.h"
#include "history/transcripts.h"
#include "lib/data_root.h"
#include "lib/dispatcher.h"

namespace history {

using common::Json;
using common::Result;
using lib::Call;

namespace {

// Gives commands without a result one form of reply: JSON null on success, the unchanged error
// text on failure.
Result<Json> null_or_error(const common::Status& status) {
  if (!status) return common::fail(status.error());
  return nullptr;
}

// The handler holds the returned shared_ptr in a local, which keeps the database alive until the
// command is done. The key "db" must match the one under which the database was registered.
Result<std::shared_ptr<HistoryDb>> database(Call& call) { return call.managed<HistoryDb>("db"); }

Result<Json> list_transcripts_command(Call& call) {
  MU_TRY(auto db, database(call));
  MU_TRY(const auto summaries, list_transcripts(*db));
  return Json(summaries);
}

Result<Json> search_transcripts_command(Call& call) {
  MU_TRY(auto db, database(call));
  MU_TRY(const std::string query, call.args.string("query"));
  MU_TRY(const auto ids, search_transcripts(*db, query));
  return Json(ids);
}

Result<Json> get_transcript_command(Call& call) {
  MU_TRY(auto db, database(call));
  MU_TRY(const std::string id, call.args.string("id"));
  MU_TRY(const auto detail, get_transcript(*db, id));
  return Json(detail);
}

Result<Json> delete_transcript_command(Call& call) {
  MU_TRY(auto db, database(call));
  MU_TRY(const std::string id, call.args.string("id"));
  // Without a data root there is no imports folder, and so no media of the library's to remove.
  const auto data_root = lib::app_data_dir();
  // An empty path tells delete_transcript that there is no imports folder; the call is made either
  // way, so a missing data root does not fail the command.
  const std::filesystem::path imports = data_root ? *data_root / kImportsFolder : std::filesystem::path();
  return null_or_error(delete_transcript(*db, id, imports));
}

Result<Json> rename_transcript_command(Call& call) {
  MU_TRY(auto db, database(call));
  MU_TRY(const std::string transcript_id, call.args.string("transcriptId"));
  MU_TRY(const std::string file_name, call.args.string("fileName"));
  return null_or_error(rename_transcript(*db, transcript_id, file_name));
}

Result<Json> update_segment_text_command(Call& call) {
  MU_TRY(auto db, database(call));
  MU_TRY(const std::string transcript_id, call.args.string("transcriptId"));
  MU_TRY(const std::int64_t idx, call.args.integer("idx"));
  MU_TRY(const std::string text, call.args.string("text"));
  return null_or_error(update_segment_text(*db, transcript_id, idx, text));
}

// Both times are required, so a caller changing only one must send the other as well. They are
// passed on as received; order and range are not examined at this level.
Result<Json> update_segment_timing_command(Call& call) {
  MU_TRY(auto db, database(call));
  MU_TRY(const std::string transcript_id, call.args.string("transcriptId"));
  MU_TRY(const std::int64_t idx, call.args.integer("idx"));
  MU_TRY(const std::int64_t start_ms, call.args.integer("startMs"));
  MU_TRY(const std::int64_t end_ms, call.args.integer("endMs"));
  return null_or_error(update_segment_timing(*db, transcript_id, idx, start_ms, end_ms));
}

Result<Json> shift_transcript_timestamps_command(Call& call) {
  MU_TRY(auto db, database(call));
  MU_TRY(const std::string transcript_id, call.args.string("transcriptId"));
  // The offset is a signed 64-bit number of milliseconds, so a negative one passes through here as
  // well.
  MU_TRY(const std::int64_t offset_ms, call.args.integer("offsetMs"));
  return null_or_error(shift_transcript_timestamps(*db, transcript_id, offset_ms));
}

// Names the segment by its start time, unlike the text, timing and speaker commands, which use
// idx. A caller must therefore send the segment's start and not its position.
Result<Json> delete_segment_command(Call& call) {
  MU_TRY(auto db, database(call));
  MU_TRY(const std::string transcript_id, call.args.string("transcriptId"));
  MU_TRY(const std::int64_t start_ms, call.args.integer("startMs"));
  return null_or_error(delete_segment(*db, transcript_id, start_ms));
}

// Replies with the created speaker instead of null, so the caller need not load the transcript
// again to learn what was stored.
Result<Json> create_speaker_command(Call& call) {
  MU_TRY(auto db, database(call));
  MU_TRY(const std::string transcript_id, call.args.string("transcriptId"));
  MU_TRY(const std::string name, call.args.string("name"));
  MU_TRY(const Speaker speaker, create_speaker(*db, transcript_id, name));
  return Json(speaker);
}

Result<Json> rename_speaker_command(Call& call) {
  MU_TRY(auto db, database(call));
  MU_TRY(const std::string transcript_id, call.args.string("transcriptId"));
  MU_TRY(const std::int64_t speaker_id, call.args.integer("speakerId"));
  MU_TRY(const std::string name, call.args.string("name"));
  return null_or_error(rename_speaker(*db, transcript_id, speaker_id, name));
}

Result<Json> delete_speaker_command(Call& call) {
  MU_TRY(auto db, database(call));
  MU_TRY(const std::string transcript_id, call.args.string("transcriptId"));
  MU_TRY(const std::int64_t speaker_id, call.args.integer("speakerId"));
  return null_or_error(delete_speaker(*db, transcript_id, speaker_id));
}

Result<Json> assign_segment_speaker_command(Call& call) {
  MU_TRY(auto db, database(call));
  MU_TRY(const std::string transcript_id, call.args.string("transcriptId"));
  MU_TRY(const std::int64_t idx, call.args.integer("idx"));
  // The only optional argument among these commands: a call without a speaker is not an error
  // here, and the empty value is handed on for assign_segment_speaker to interpret.
  MU_TRY(const auto speaker_id, call.args.optional_integer("speakerId"));
  return null_or_error(assign_segment_speaker(*db, transcript_id, idx, speaker_id));
}

}  // namespace

// The handlers are local to this file, so a command can be reached only through its entry here,
// and a new handler needs a line of its own. The names, like the argument keys in the handlers,
// are what callers send; changing one breaks them without any compile error. All are registered as
// Mode::Sync.
void register_commands(lib::CommandTable& table) {
  using lib::Mode;
  table.add("list_transcripts", Mode::Sync, list_transcripts_command);
  table.add("search_transcripts", Mode::Sync, search_transcripts_command);
  table.add("get_transcript", Mode::Sync, get_transcript_command);
  table.add("delete_transcript", Mode::Sync, delete_transcript_command);
  table.add("rename_transcript", Mode::Sync, rename_transcript_command);
  table.add("update_segment_text", Mode::Sync, update_segment_text_command);
  table.add("update_segment_timing", Mode::Sync, update_segment_timing_command);
  table.add("shift_transcript_timestamps", Mode::Sync, shift_transcript_timestamps_command);
  table.add("delete_segment", Mode::Sync, delete_segment_command);
  table.add("create_speaker", Mode::Sync, create_speaker_command);
  table.add("rename_speaker", Mode::Sync, rename_speaker_command);
  table.add("delete_speaker", Mode::Sync, delete_speaker_command);
  table.add("assign_segment_speaker", Mode::Sync, assign_segment_speaker_command);
}

}  // namespace history
