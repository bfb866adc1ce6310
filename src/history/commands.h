#pragma once
// The library's commands of the page.

namespace lib {
class CommandTable;
}

namespace history {

// list_transcripts, search_transcripts, get_transcript, delete_transcript, rename_transcript and the
// segment and speaker edits; each runs synchronously and takes the managed HistoryDb as `db`.
void register_commands(lib::CommandTable& table);

}  // namespace history
