#pragma once
// The link import's command: ingest_url (asynchronous: it answers when the download has ended).
namespace lib {
class CommandTable;
}

namespace ingest {

void register_commands(lib::CommandTable& table);

}  // namespace ingest
