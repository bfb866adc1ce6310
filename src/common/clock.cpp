/*
 * Gives the wall-clock time, or a pinned value that one atomic shares between all threads.
 */
#include "common/clock.h"

#include <atomic>
#include <chrono>

namespace common {

namespace {
// Negative, so that a clock pinned at 0 still counts as pinned.
constexpr std::int64_t kNotPinned = -1;
std::atomic<std::int64_t> pinned_ms{kNotPinned};
}  // namespace

std::uint64_t now_unix_ms() {
  const std::int64_t pinned = pinned_ms.load();
  if (pinned != kNotPinned) return static_cast<std::uint64_t>(pinned);
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// Follows the pin as well and rounds down: 1999 ms is second 1.
std::uint64_t now_unix_secs() { return now_unix_ms() / 1000; }

void set_fake_clock(std::optional<std::uint64_t> unix_ms) {
  pinned_ms.store(unix_ms ? static_cast<std::int64_t>(*unix_ms) : kNotPinned);
}

}  // namespace common
