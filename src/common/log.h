#pragma once
// Non-fatal problems go to standard error as one line with a bracketed tag: "[history] save failed: ...".
// There is no log file and there are no levels.
#include <cstdio>
#include <string_view>

namespace common {

// Writes "[tag] message" and a line feed in one write, so lines from different threads never mix.
void log(std::string_view tag, std::string_view message);

// Writes `line` and a line feed, untagged: for the few texts whose exact form is fixed elsewhere.
void log_line(std::string_view line);

// Sends every later line to `stream` instead of standard error (null: back to standard error).
// Tests use it to read what was written.
void set_log_stream(std::FILE* stream);

}  // namespace common
