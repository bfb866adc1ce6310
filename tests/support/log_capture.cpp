#include "support/log_capture.h"

#include "common/log.h"

namespace testing_support {

LogCapture::LogCapture() : file_(std::tmpfile()) { common::set_log_stream(file_); }

LogCapture::~LogCapture() {
  common::set_log_stream(nullptr);
  std::fclose(file_);
}

std::string LogCapture::text() const {
  std::fflush(file_);
  std::rewind(file_);
  std::string content;
  char buffer[256];
  while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, file_)) content.append(buffer, got);
  return content;
}

}  // namespace testing_support
