#pragma once
// Serves local files to the page's media elements over HTTP on the loopback interface.
//
// The web view's media player reads only http(s), file, blob and data URLs, so a custom scheme
// cannot feed it. The server listens on 127.0.0.1 on a random port; every URL starts with a random
// 128-bit token, so other local programs and other pages cannot read files through it. Only GET and
// HEAD of regular files, with single byte ranges (206, 416), and only with our own Host header.
//
// URL form: http://127.0.0.1:<port>/<token>/<absolute path without its leading "/", each segment
// percent-encoded>.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "common/result.h"

namespace host {

class MediaServer {
 public:
  static common::Result<std::unique_ptr<MediaServer>> start();
  ~MediaServer();
  MediaServer(const MediaServer&) = delete;
  MediaServer& operator=(const MediaServer&) = delete;

  std::uint16_t port() const { return port_; }
  const std::string& token() const { return token_; }
  // "http://127.0.0.1:<port>/<token>/"
  std::string base_url() const;

 private:
  MediaServer(int listen_fd, std::uint16_t port, std::string token);
  void accept_loop();
  void serve_connection(int fd);

  int listen_fd_;
  int wake_pipe_[2] = {-1, -1};
  std::uint16_t port_;
  std::string token_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::list<int> open_connections_;
  std::condition_variable connections_done_;
  std::thread acceptor_;
};

// The media URL of an absolute local path under `base` (what the page's file-URL conversion makes).
std::string media_url(std::string_view base, std::string_view absolute_path);

// The MIME type a media element expects for a file name.
std::string media_mime_type(std::string_view path);

// A single byte range resolved against a file size.
struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
};
enum class RangeKind { None, Satisfiable, Unsatisfiable };
struct RangeRequest {
  RangeKind kind = RangeKind::None;
  ByteRange range;
};
// Reads a Range header value ("bytes=0-99", "bytes=100-", "bytes=-50"). Malformed or multi-range
// headers count as absent (the whole file is sent), as HTTP allows.
RangeRequest parse_range(std::string_view header, std::uint64_t file_size);

}  // namespace host
