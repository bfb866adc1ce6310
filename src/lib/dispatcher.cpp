/*
 * Looks a command up by name and brings its outcome to the resolver, whichever way it runs. A
 * synchronous body runs in place, a one-step asynchronous body runs wholly inside a task, and a
 * two-step command reads its arguments on the caller's thread and hands only the returned task to
 * the runtime. Running a step moves the arguments out of the invocation, so an invocation can be
 * run only once.
 */
#include "lib/dispatcher.h"

#include <exception>

#include "common/answer_once.h"
#include "common/unicode.h"
#include "lib/runtime.h"

namespace lib {

void CommandTable::add(std::string name, Mode mode, Body body) {
  // A later registration under the same name replaces the earlier one.
  commands_.insert_or_assign(std::move(name), Command{mode, std::move(body), {}});
}

void CommandTable::add_in_two_steps(std::string name, FirstStep first_step) {
  commands_.insert_or_assign(std::move(name), Command{Mode::Async, {}, std::move(first_step)});
}

// The pointer leads into the map and asynchronous tasks keep it, so the table must outlive them.
const Command* CommandTable::find(std::string_view name) const {
  const auto found = commands_.find(name);
  return found == commands_.end() ? nullptr : &found->second;
}

std::string command_not_found_text(std::string_view name) { return "Command " + common::excerpt(name) + " not found"; }

namespace {

// Runs a step of a command; an exception that escapes it becomes its error text instead of ending
// the process.
template <class Step>
auto guarded(const std::string& name, Step&& step) -> decltype(step()) {
  try {
    return step();
  } catch (const std::exception& error) {
    return common::fail(std::string("internal error in ") + name + ": " + error.what());
  } catch (...) {
    return common::fail("internal error in " + name);
  }
}

// Runs a step that reads the arguments. They move into its reader: a voice note's can be large.
template <class Step>
auto with_call(App& app, Invocation& invocation, Step&& step) {
  // The reader and the call live only until the step returns; a first step's task must own what it
  // needs and not refer to either.
  Args args(invocation.name, std::move(invocation.args), invocation.bytes_payload);
  Call call{app, args, invocation.window_label};
  return guarded(invocation.name, [&] { return step(call); });
}

common::Result<common::Json> run_body(App& app, const Command& command, Invocation& invocation) {
  return with_call(app, invocation, [&command](Call& call) { return command.body(call); });
}

// Starts `task` on the runtime, answering on the event loop when it ends.
void start_task(App& app, std::string name, Task task, const Resolver& answer) {
  const auto started = app.runtime().spawn([&app, name = std::move(name), task = std::move(task), answer] {
    // Held by pointer, so the closure stays cheap to copy and can still move the result out.
    auto outcome = std::make_shared<common::Result<common::Json>>(guarded(name, task));
    app.run_on_event_loop([answer, outcome] { answer(std::move(*outcome)); });
  });
  // The task never ran, so the error is answered here, on the calling thread.
  if (!started) answer(common::fail(started.error()));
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
  std::string name = invocation.name;
  if (command->first_step) {
    auto task = with_call(app, invocation, [command](Call& call) { return command->first_step(call); });
    if (!task) {
      answer(common::fail(std::move(task).error()));
      return true;
    }
    start_task(app, std::move(name), std::move(*task), answer);
    return true;
  }
  // run_body changes the invocation, which a copy captured by the non-mutable closure would not
  // allow.
  auto shared = std::make_shared<Invocation>(std::move(invocation));
  start_task(
      app, std::move(name), [&app, command, shared] { return run_body(app, *command, *shared); }, answer);
  return true;
}

void handle_invocation(App& app, const CommandTable& table, Invocation invocation, Resolver resolve) {
  // Copied first, because the invocation is moved away before the name is needed for the error.
  const std::string name = invocation.name;
  if (!dispatch_command(app, table, std::move(invocation), resolve)) {
    resolve(common::fail(command_not_found_text(name)));
  }
}

}  // namespace lib
