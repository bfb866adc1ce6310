#pragma once
// Captures the program's log lines (common::log) for the length of a test.
#include <cstdio>
#include <string>

namespace testing_support {

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Everything written so far.
  std::string text() const;

 private:
  std::FILE* file_;
};

}  // namespace testing_support
