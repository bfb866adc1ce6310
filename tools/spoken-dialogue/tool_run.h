#pragma once
// Runs one of the tools that make spoken audio (espeak-ng, sox).
#include <string>
#include <vector>

#include "common/result.h"

namespace spoken_dialogue {

// Runs `program` to its end; the error names the program and what it said.
common::Status run_tool(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace spoken_dialogue
