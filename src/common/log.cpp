/*
 * Builds each log line whole, then writes and flushes it to one process-wide stream that can be
 * swapped while threads log.
 */
#include "common/log.h"

#include <atomic>
#include <string>

namespace common {

namespace {

std::atomic<std::FILE*> redirected{nullptr};

void write_whole(const std::string& text) {
  std::FILE* stream = redirected.load();
  if (stream == nullptr) stream = stderr;
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

void log(std::string_view tag, std::string_view message) {
  std::string text;
  // The 4 covers "[", "] " and the line feed.
  text.reserve(tag.size() + message.size() + 4);
  text.append("[").append(tag).append("] ").append(message).append("\n");
  write_whole(text);
}

void log_line(std::string_view line) { write_whole(std::string(line) + "\n"); }

// The stream is not closed here.
void set_log_stream(std::FILE* stream) { redirected.store(stream); }

}  // namespace common
