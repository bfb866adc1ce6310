/*
 * Runs a helper program to its end and folds a run error and an unsuccessful exit into one printed
 * line and false.
 */
#include "bench_tools.h"

#include <cstdio>

#include "common/process.h"

namespace bench {

bool run_tool(const std::string& program, const std::vector<std::string>& arguments) {
  auto run = common::run_process(program, arguments);
  if (!run || !run->succeeded()) {
    std::fprintf(stderr, "%s failed: %s\n", program.c_str(), run ? run->standard_error.c_str() : run.error().c_str());
    return false;
  }
  return true;
}

}  // namespace bench
