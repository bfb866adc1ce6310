#pragma once
// A streamed HTTP(S) GET for downloads: the body goes chunk by chunk to a sink, never whole into
// memory. A stalled connection ends the transfer, and a cancel is noticed within a second even
// while no byte arrives.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace common {

struct StreamSink {
  // Called once, before the first chunk, with a 2xx status and the Content-Length (if any).
  std::function<Status(std::optional<std::uint64_t> content_length)> on_start;
  std::function<Status(std::string_view chunk)> on_chunk;
};

enum class StreamEnd {
  Complete,   // the whole body arrived
  Short,      // the connection closed before Content-Length bytes arrived (the failure holds the client's text)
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
  long connect_timeout_secs = 15;
  // Protocols of the request and of every redirect ("http,https"); empty: allowed_web_protocols().
  std::string protocols;
  // Trust only the certificates in this file instead of the system's roots (empty: the system's).
  std::string ca_file;
};

Result<StreamEnd> stream_get(const StreamRequest& request, const std::atomic<bool>& cancel, StreamSink& sink,
                             StreamFailure& failure);

// Progress of a download is reported after more than this many bytes since the last report.
inline constexpr std::uint64_t kDownloadProgressStep = 262144;

// Decides when a download's byte count is worth another progress event: after more than `step`
// bytes since the last one.
struct ProgressThrottle {
  std::uint64_t step = kDownloadProgressStep;
  std::uint64_t mark = 0;

  bool due(std::uint64_t count) {
    const std::uint64_t since = count > mark ? count - mark : 0;
    if (since <= step) return false;
    mark = count;
    return true;
  }
};

}  // namespace common
