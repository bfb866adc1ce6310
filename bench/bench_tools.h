#pragma once
// Small pieces the benchmarks share.
#include <string>
#include <vector>

namespace bench {

// Runs a program that makes test material; on failure prints why on standard error and returns false.
bool run_tool(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace bench
