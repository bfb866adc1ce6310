#pragma once
// A streamed HTTP(S) GET for model files: the body goes chunk by chunk to a sink, never whole into
// memory. A stalled connection ends the transfer, and a cancel is noticed within a second even
// while no byte arrives.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace model_manager {

struct StreamSink {
  // Called once, before the first chunk, with a 2xx status and the Content-Length (if any).
  std::function<common::Status(std::optional<std::uint64_t> content_length)> on_start;
  std::function<common::Status(std::string_view chunk)> on_chunk;
};

enum class StreamEnd {
  Complete,   // the whole body arrived
  Short,      // the connection closed before Content-Length bytes arrived
  Cancelled,  // the cancel flag was seen
};

// What went wrong before or during the body, as the caller reports it.
struct StreamFailure {
  enum Kind { Network, Status, Sink } kind;
  long status = 0;      // for Status
  std::string message;  // the client's text for Network, the sink's error for Sink
};

struct StreamRequest {
  std::string url;
  long stall_secs = 60;  // no byte for this long ends the transfer
};

common::Result<StreamEnd> stream_get(const StreamRequest& request, const std::atomic<bool>& cancel, StreamSink& sink,
                                     StreamFailure& failure);

}  // namespace model_manager
