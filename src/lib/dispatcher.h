#pragma once
// The command dispatcher: routes every named command of the page to its body.
//
// A command arrives as a name and its argument object, parsed once by the bridge. The name is matched
// exactly against the table; synchronous bodies run at once on the calling (event-loop) thread,
// asynchronous ones as a task on the runtime's workers, and each call is answered exactly once.
// Argument decoding happens inside the body, in the table's order, through `Args`, so the first
// argument that cannot be read rejects the call before anything runs.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"
#include "lib/app.h"
#include "lib/args.h"

namespace lib {

enum class Mode { Sync, Async };

struct Call {
  App& app;
  Args& args;
  std::string window_label;

  // The managed instance of T, injected as `key` ("db" or "state"), or the rejection text.
  template <class T>
  common::Result<std::shared_ptr<T>> managed(std::string_view key) const {
    if (auto value = app.state().get<T>()) return value;
    return common::fail("state not managed for field `" + std::string(key) + "` on command `" + args.command() + "`");
  }
};

// A body answers with its JSON result (null for none) or its error text.
using Body = std::function<common::Result<common::Json>(Call&)>;

// The rest of an asynchronous command, run as a task.
using Task = std::function<common::Result<common::Json>()>;
// The first step of an asynchronous command, run on the calling (event-loop) thread before its
// task starts: what it claims (a job's cancel flag, say) is in place before the next call runs,
// so a call sent right after this one finds it. Answers the task, or the call's error.
using FirstStep = std::function<common::Result<Task>(Call&)>;

struct Command {
  Mode mode;
  Body body;
  FirstStep first_step;  // set instead of `body` for an asynchronous command in two steps
};

class CommandTable {
 public:
  void add(std::string name, Mode mode, Body body);
  // An asynchronous command whose `first_step` runs before its task is started.
  void add_in_two_steps(std::string name, FirstStep first_step);
  const Command* find(std::string_view name) const;
  std::size_t size() const { return commands_.size(); }

 private:
  std::map<std::string, Command, std::less<>> commands_;
};

// The answer to one call; the dispatcher calls it exactly once, on the event-loop thread.
using Resolver = std::function<void(common::Result<common::Json>)>;

struct Invocation {
  std::string name;
  common::Json args;  // the argument object (null: none)
  std::string window_label;
  bool bytes_payload = false;  // arguments sent as raw bytes instead of a JSON object
};

// Handles one command of the table and returns true; returns false, doing nothing, for a name that
// is not in the table.
bool dispatch_command(App& app, const CommandTable& table, Invocation invocation, Resolver resolve);

// dispatch_command, answering an unknown name with "Command {} not found".
void handle_invocation(App& app, const CommandTable& table, Invocation invocation, Resolver resolve);

std::string command_not_found_text(std::string_view name);

}  // namespace lib
