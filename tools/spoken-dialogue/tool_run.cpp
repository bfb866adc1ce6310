/*
 * Reports a program that could not be run and one that ran but failed alike, as an error starting
 * with its name.
 */
#include "tool_run.h"

#include "common/process.h"

namespace spoken_dialogue {

common::Status run_tool(const std::string& program, const std::vector<std::string>& arguments) {
  auto run = common::run_process(program, arguments);
  if (!run) return common::fail(program + ": " + run.error());
  if (!run->succeeded()) return common::fail(program + ": " + common::failure_detail(*run));
  return {};
}

}  // namespace spoken_dialogue
