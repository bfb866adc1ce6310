#include "lib/dispatcher.h"

#include <exception>

#include "common/answer_once.h"
#include "common/unicode.h"
#include "lib/runtime.h"

namespace lib {

void CommandTable::add(std::string name, Mode mode, Body body) {
  commands_.insert_or_assign(std::move(name), Command{mode, std::move(body)});
}

const Command* CommandTable::find(std::string_view name) const {
  const auto found = commands_.find(name);
  return found == commands_.end() ? nullptr : &found->second;
}

std::string command_not_found_text(std::string_view name) { return "Command " + common::excerpt(name) + " not found"; }

namespace {

// Runs a body; an exception that escapes it becomes its error text instead of ending the process.
// The arguments move into the body's reader: a voice note's can be large.
common::Result<common::Json> run_body(App& app, const Command& command, Invocation& invocation) {
  Args args(invocation.name, std::move(invocation.args), invocation.bytes_payload);
  Call call{app, args, invocation.window_label};
  try {
    return command.body(call);
  } catch (const std::exception& error) {
    return common::fail(std::string("internal error in ") + invocation.name + ": " + error.what());
  } catch (...) {
    return common::fail("internal error in " + invocation.name);
  }
}

}  // namespace

bool dispatch_command(App& app, const CommandTable& table, Invocation invocation, Resolver resolve) {
  const Command* command = table.find(invocation.name);
  if (command == nullptr) return false;
  Resolver answer = common::answer_once(std::move(resolve));
  if (command->mode == Mode::Sync) {
    answer(run_body(app, *command, invocation));
    return true;
  }
  const auto started = app.runtime().spawn([&app, command, invocation = std::move(invocation), answer]() mutable {
    auto outcome = std::make_shared<common::Result<common::Json>>(run_body(app, *command, invocation));
    app.run_on_event_loop([answer, outcome] { answer(std::move(*outcome)); });
  });
  if (!started) answer(common::fail(started.error()));
  return true;
}

void handle_invocation(App& app, const CommandTable& table, Invocation invocation, Resolver resolve) {
  const std::string name = invocation.name;
  if (!dispatch_command(app, table, std::move(invocation), resolve)) {
    resolve(common::fail(command_not_found_text(name)));
  }
}

}  // namespace lib
