#pragma once
// A job's cancel flag, shared by the work it stops and the command that sets it.
#include <atomic>
#include <memory>
#include <string>
#include <string_view>

namespace common {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// What a cancelled job, and a cancelled run of a child program, ends with.
inline constexpr const char* kCancelledText = "cancelled";

inline bool is_cancelled(const CancelFlag& cancel) { return cancel && cancel->load(); }

// `error` with `context` in front; the cancellation text passes through as it is, since callers
// compare it to kCancelledText.
inline std::string in_context(std::string_view context, const std::string& error) {
  if (error == kCancelledText) return error;
  return std::string(context) + ": " + error;
}

}  // namespace common
