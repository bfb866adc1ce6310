/*
 * Builds the single table of commands from the registrations of each module plus one handler
 * defined here, and hands out the same table on every call.
 */
#include "commands/command_table.h"

#include "audio/commands.h"
#include "dictation/commands.h"
#include "dictation/state.h"
#include "exporter/commands.h"
#include "history/commands.h"
#include "ingest/commands.h"
#include "lib/shell_commands.h"
#include "model_manager/commands.h"
#include "system_audio/commands.h"
#include "transcription/commands.h"
#include "updates/updates.h"

namespace commands {

using lib::Call;
using lib::CommandTable;
using lib::Mode;

namespace {

// The one body that lives in the dispatcher itself: the text is stored exactly as sent.
common::Result<common::Json> set_native_dictation_locale(Call& call) {
  // The argument is read before the lock is taken, so a call without a usable language leaves the
  // stored one unchanged.
  MU_TRY(auto state, call.managed<dictation::NativeDictationLocaleState>("state"));
  MU_TRY(std::string language, call.args.string("interfaceLanguage"));
  std::lock_guard lock(state->mutex);
  state->language = std::move(language);
  return nullptr;
}

// A new module becomes reachable only once its registration is called here.
CommandTable build_table() {
  CommandTable table;
  table.add("set_native_dictation_locale", Mode::Sync, set_native_dictation_locale);
  lib::register_shell_commands(table);
  history::register_commands(table);
  exporter::register_commands(table);
  audio::register_commands(table);
  ingest::register_commands(table);
  system_audio::register_commands(table);
  updates::register_commands(table);
  model_manager::register_commands(table);
  transcription::register_commands(table);
  dictation::register_commands(table);
  return table;
}

}  // namespace

// The table is built by the first call; the language makes that initialisation happen once even
// when threads race for it. The reference stays valid until the program's statics are destroyed.
const CommandTable& command_table() {
  static const CommandTable table = build_table();
  return table;
}

}  // namespace commands
