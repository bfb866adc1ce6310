#include "support/log_capture.h"

#include <stdio.h>

#include "common/log.h"

namespace testing_support {

LogCapture::LogCapture() : file_(std::tmpfile()) { common::set_log_stream(file_); }

LogCapture::~LogCapture() {
  common::set_log_stream(nullptr);
  std::fclose(file_);
}

std::string LogCapture::text() const {
  // Other threads log while this reads: holding the stream's lock keeps their lines from being
  // written at the start while the position is there, and leaves it at the end for them.
  flockfile(file_);
  std::fflush(file_);
  std::rewind(file_);
  std::string content;
  char buffer[256];
  while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, file_)) content.append(buffer, got);
  funlockfile(file_);
  return content;
}

}  // namespace testing_support
