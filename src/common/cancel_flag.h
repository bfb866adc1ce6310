#pragma once
// A job's cancel flag, shared by the work it stops and the command that sets it.
#include <atomic>
#include <memory>

namespace common {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// What a cancelled job, and a cancelled run of a child program, ends with.
inline constexpr const char* kCancelledText = "cancelled";

inline bool is_cancelled(const CancelFlag& cancel) { return cancel && cancel->load(); }

}  // namespace common
