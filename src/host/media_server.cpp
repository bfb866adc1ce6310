/*
 * Serves local files over HTTP on a loopback port, for media elements that need byte ranges.
 * start() binds the port and launches an accept thread, which gives each connection a detached
 * thread running serve_connection. That loop reads a head, parses it, checks method, host and
 * token, opens the file and sends all of it or one range. The connection list, guarded by mutex_,
 * is what the destructor uses to end the threads and wait for them. URLs are built from base_url()
 * and media_url(), and serve_connection reverses that encoding.
 */
#include "host/media_server.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <sys/random.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstring>
#include <map>
#include <optional>

#include "common/os_error.h"
#include "host/assets.h"
#include <arpa/inet.h>
#include <netinet/in.h>

namespace host {

namespace {

constexpr std::size_t kMaxHeaderBytes = 16 * 1024;
constexpr std::size_t kMaxConnections = 64;
constexpr int kIdleTimeoutMs = 30'000;

common::Result<std::string> random_token() {
  std::array<unsigned char, 16> bytes{};
  // Fewer bytes than asked for count as a failure, so a token is not built from a partly filled
  // array. The 16 bytes become 32 hex digits.
  if (getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
    return common::fail("media server: no random bytes: " + common::os_error_text(errno));
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (const auto byte : bytes) {
    token.push_back(kHex[byte >> 4]);
    token.push_back(kHex[byte & 15]);
  }
  return token;
}

// Looks at every byte even after a mismatch, so the time taken does not tell how much of a guess
// was right. Only a difference in length returns early.
bool equal_constant_time(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an error return; otherwise SIGPIPE would by default
    // end the process. A send may take only part of the data, hence the loop.
    const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// sendfile advances `position` itself, so the loop only counts down the length. A result of 0
// means the file ended early, for example because it was shortened after its size was read; the
// promised length can then no longer be met and the caller drops the connection.
bool send_file_part(int socket_fd, int file_fd, std::uint64_t offset, std::uint64_t length) {
  auto position = static_cast<off_t>(offset);
  while (length > 0) {
    const ssize_t sent = ::sendfile(socket_fd, file_fd, &position, std::min<std::uint64_t>(length, 1 << 20));
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    length -= static_cast<std::uint64_t>(sent);
  }
  return true;
}

std::string lower(std::string_view text) {
  // The lambda takes unsigned char because tolower is undefined for negative values, which plain
  // char can hold.
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

struct Request {
  std::string method;
  std::string target;
  std::string version;
  std::map<std::string, std::string> headers;  // lower-case names
};

// Takes a head as read_head returns it, with the line break after the last header still in place.
// Gives nothing for a request line with fewer than two spaces, a version other than HTTP/1.x or a
// header line without a colon.
std::optional<Request> parse_request(std::string_view head) {
  const auto line_end = head.find("\r\n");
  const std::string_view request_line = head.substr(0, line_end);
  const auto first = request_line.find(' ');
  // The last space, so the target is everything between the method and the version: "GET /x
  // HTTP/1.1" gives "GET", "/x" and "HTTP/1.1".
  const auto second = request_line.rfind(' ');
  if (first == std::string_view::npos || second == first) return std::nullopt;
  Request request{std::string(request_line.substr(0, first)),
                  std::string(request_line.substr(first + 1, second - first - 1)),
                  std::string(request_line.substr(second + 1)),
                  {}};
  if (!request.version.starts_with("HTTP/1.")) return std::nullopt;
  std::size_t position = line_end == std::string_view::npos ? head.size() : line_end + 2;
  while (position < head.size()) {
    auto end = head.find("\r\n", position);
    if (end == std::string_view::npos) end = head.size();
    const std::string_view line = head.substr(position, end - position);
    position = end + 2;
    if (line.empty()) break;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    // When a header is repeated, the last value wins.
    request.headers[lower(trim(line.substr(0, colon)))] = std::string(trim(line.substr(colon + 1)));
  }
  return request;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decodes a URL path; a NUL byte or a broken escape is refused.
std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Both digits must be there: "%4" at the end is refused, while "%41" becomes "A". A plus sign
    // stays a plus sign.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex_value(text[i + 1]);
    const int low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    const char decoded = static_cast<char>(high * 16 + low);
    if (decoded == '\0') return std::nullopt;
    out.push_back(decoded);
    i += 2;
  }
  return out;
}

std::string status_line(int status) {
  switch (status) {
    case 200: return "HTTP/1.1 200 OK\r\n";
    case 206: return "HTTP/1.1 206 Partial Content\r\n";
    case 400: return "HTTP/1.1 400 Bad Request\r\n";
    case 403: return "HTTP/1.1 403 Forbidden\r\n";
    case 404: return "HTTP/1.1 404 Not Found\r\n";
    case 405: return "HTTP/1.1 405 Method Not Allowed\r\n";
    case 416: return "HTTP/1.1 416 Range Not Satisfiable\r\n";
    default: return "HTTP/1.1 500 Internal Server Error\r\n";
  }
}

// The zero Content-Length tells the client where the reply ends, so the connection can serve
// another request. Lines in `extra_headers` must each bring their own line break.
bool send_error(int fd, int status, std::string_view extra_headers = {}) {
  std::string response = status_line(status);
  response += "Content-Length: 0\r\nCache-Control: no-store\r\n";
  response += extra_headers;
  response += "\r\n";
  return send_all(fd, response);
}

// Reads one request head (up to the blank line). Returns false when the peer closed, timed out or
// sent too much.
bool read_head(int fd, std::string& buffer, std::string& head) {
  while (true) {
    // Searched before receiving, because the previous read may already have brought in the next
    // request; what follows the blank line stays in `buffer` for the next call.
    const auto end = buffer.find("\r\n\r\n");
    if (end != std::string::npos) {
      head = buffer.substr(0, end + 2);
      buffer.erase(0, end + 4);
      return true;
    }
    // Checked before each receive, so the buffer holds at most 16384 + 4096 = 20480 bytes.
    if (buffer.size() > kMaxHeaderBytes) return false;
    pollfd waiting{fd, POLLIN, 0};
    // The timeout covers one wait for data, including the pause between two requests on a kept
    // connection.
    if (::poll(&waiting, 1, kIdleTimeoutMs) <= 0) return false;
    char chunk[4096];
    const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(got));
  }
}

// Closes its descriptor on every way out of a request. Pass it by reference: a copy would close
// the same descriptor twice.
struct OpenFile {
  int fd = -1;
  std::uint64_t size = 0;
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

// Opens a regular file for reading; the HTTP status on failure.
int open_regular_file(const std::string& path, OpenFile& file) {
  // O_NONBLOCK keeps the open from hanging on a named pipe that has no writer, and O_NOCTTY keeps
  // a terminal from becoming the controlling one. Both matter because the kind of file is known
  // only after fstat.
  file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (file.fd < 0) return errno == EACCES || errno == EPERM ? 403 : 404;
  struct stat info {};
  // Asks the open descriptor rather than the path, so the type and size belong to the very file
  // that is sent. Folders and devices end as 403.
  if (::fstat(file.fd, &info) != 0) return 404;
  if (!S_ISREG(info.st_mode)) return 403;
  // Reads of a regular file never block; sendfile wants a blocking descriptor all the same.
  ::fcntl(file.fd, F_SETFL, ::fcntl(file.fd, F_GETFL) & ~O_NONBLOCK);
  file.size = static_cast<std::uint64_t>(info.st_size);
  return 200;
}

}  // namespace

// For a file of 1000 bytes, "bytes=0-99" gives 0 to 99, "bytes=900-" gives 900 to 999,
// "bytes=-200" gives 800 to 999 and "bytes=1000-" is unsatisfiable. A malformed header, another
// unit or a list of ranges returns the same value as a request without a Range header.
RangeRequest parse_range(std::string_view header, std::uint64_t file_size) {
  header = trim(header);
  if (!header.starts_with("bytes=")) return {};
  std::string_view spec = trim(header.substr(6));
  if (spec.find(',') != std::string_view::npos) return {};
  const auto dash = spec.find('-');
  if (dash == std::string_view::npos) return {};
  const std::string_view first_text = trim(spec.substr(0, dash));
  const std::string_view last_text = trim(spec.substr(dash + 1));
  auto read_number = [](std::string_view text, std::uint64_t& value) {
    if (text.empty()) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be digits; a number too large for 64 bits also fails.
    return error == std::errc() && end == text.data() + text.size();
  };
  std::uint64_t first = 0, last = 0;
  if (first_text.empty()) {  // a suffix: the last N bytes
    if (!read_number(last_text, last)) return {};
    if (last == 0 || file_size == 0) return {RangeKind::Unsatisfiable, {}};
    // A suffix longer than the file means the whole file: the last 5000 of 1000 bytes gives 0 to
    // 999.
    return {RangeKind::Satisfiable, {file_size - std::min(last, file_size), file_size - 1}};
  }
  if (!read_number(first_text, first)) return {};
  if (last_text.empty()) {
    // Keeps the subtraction from wrapping round for an empty file, which the check below then
    // finds unsatisfiable.
    last = file_size == 0 ? 0 : file_size - 1;
  } else if (!read_number(last_text, last) || last < first) {
    return {};
  }
  if (first >= file_size) return {RangeKind::Unsatisfiable, {}};
  // An end past the last byte is cut: 990-2000 of 1000 bytes becomes 990 to 999.
  return {RangeKind::Satisfiable, {first, std::min(last, file_size - 1)}};
}

std::string media_mime_type(std::string_view path) {
  static const std::array<std::pair<std::string_view, std::string_view>, 16> types{{
      {".wav", "audio/wav"},
      {".mp3", "audio/mpeg"},
      {".m4a", "audio/mp4"},
      {".aac", "audio/aac"},
      {".ogg", "audio/ogg"},
      {".oga", "audio/ogg"},
      {".opus", "audio/ogg"},
      {".flac", "audio/flac"},
      {".webm", "video/webm"},
      {".mp4", "video/mp4"},
      {".m4v", "video/mp4"},
      {".mov", "video/quicktime"},
      {".mkv", "video/x-matroska"},
      {".vtt", "text/vtt"},
      {".srt", "text/plain"},
      {".aiff", "audio/aiff"},
  }};
  const auto dot = path.rfind('.');
  const auto slash = path.rfind('/');
  // The dot must come after the last slash, so in "/a.b/clip" the folder's dot is not taken for an
  // extension. Whatever the table does not list goes to mime_type_for.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    const std::string extension = lower(path.substr(dot));
    for (const auto& [ending, type] : types) {
      if (extension == ending) return std::string(type);
    }
  }
  return mime_type_for(path);
}

// `base` ends in a slash, so the path's leading ones are dropped; serve_connection puts one back.
// "/music/a b.mp3" is appended as "music/a%20b.mp3".
std::string media_url(std::string_view base, std::string_view absolute_path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url(base);
  while (absolute_path.starts_with('/')) absolute_path.remove_prefix(1);
  // encodeURIComponent per segment: everything but A-Z a-z 0-9 - _ . ! ~ * ' ( ) is escaped.
  for (const char c : absolute_path) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || std::strchr("-_.!~*'()/", c) != nullptr) {
      url.push_back(c);
    } else {
      url.push_back('%');
      url.push_back(kHex[byte >> 4]);
      url.push_back(kHex[byte & 15]);
    }
  }
  return url;
}

common::Result<std::unique_ptr<MediaServer>> MediaServer::start() {
  MU_TRY(std::string token, random_token());
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return common::fail("media server: " + common::os_error_text(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free one; getsockname reads it back for base_url().
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // Saved before the close, which may change errno.
    const int error = errno;
    ::close(fd);
    return common::fail("media server: " + common::os_error_text(error));
  }
  // From here the server owns the socket, so a failing pipe2 leaves the closing to the destructor.
  std::unique_ptr<MediaServer> server(new MediaServer(fd, ntohs(address.sin_port), std::move(token)));
  if (::pipe2(server->wake_pipe_, O_CLOEXEC) != 0) return common::fail("media server: " + common::os_error_text(errno));
  // Started last, since the loop polls the wake pipe. The raw pointer stays valid because the
  // destructor joins this thread.
  server->acceptor_ = std::thread([raw = server.get()] { raw->accept_loop(); });
  return server;
}

MediaServer::MediaServer(int listen_fd, std::uint16_t port, std::string token)
    : listen_fd_(listen_fd), port_(port), token_(std::move(token)) {}

// The order matters. The flag is set before the pipe wakes the accept thread, which is joined so
// that no connection can be added any more. Shutting down the sockets then gets connection threads
// out of blocking reads and writes, and the descriptors here are closed only after the last thread
// has left the list.
MediaServer::~MediaServer() {
  stopping_ = true;
  if (wake_pipe_[1] >= 0) (void)::write(wake_pipe_[1], "x", 1);
  if (acceptor_.joinable()) acceptor_.join();
  {
    std::lock_guard lock(mutex_);
    for (const int fd : open_connections_) ::shutdown(fd, SHUT_RDWR);
  }
  std::unique_lock lock(mutex_);
  connections_done_.wait(lock, [this] { return open_connections_.empty(); });
  lock.unlock();
  ::close(listen_fd_);
  for (const int fd : wake_pipe_) {
    if (fd >= 0) ::close(fd);
  }
}

std::string MediaServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/" + token_ + "/"; }

void MediaServer::accept_loop() {
  while (!stopping_) {
    std::array<pollfd, 2> waiting{{{listen_fd_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}}};
    if (::poll(waiting.data(), waiting.size(), -1) < 0 && errno != EINTR) return;
    if (stopping_) return;
    // Also covers a poll broken off by a signal: the event fields are still zero then, and the
    // loop polls again.
    if (!(waiting[0].revents & POLLIN)) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    // At the limit a new connection is closed at once, without a reply.
    if (open_connections_.size() >= kMaxConnections) {
      ::close(fd);
      continue;
    }
    // Listed before its thread starts, so the destructor cannot miss it; a thread that ends
    // quickly waits for the lock before it removes itself.
    open_connections_.push_back(fd);
    // Detached: the destructor waits until every connection has removed itself.
    std::thread([this, fd] { serve_connection(fd); }).detach();
  }
}

void MediaServer::serve_connection(int fd) {
  std::string buffer;
  std::string head;
  const std::string expected_host = "127.0.0.1:" + std::to_string(port_);
  // The token between two slashes, 34 characters in all.
  const std::string prefix = "/" + token_ + "/";
  bool keep_open = true;
  while (keep_open && !stopping_ && read_head(fd, buffer, head)) {
    auto request = parse_request(head);
    if (!request) {
      send_error(fd, 400, "Connection: close\r\n");
      break;
    }
    // A missing header reads as empty text, so the connection stays open unless the client asks
    // for it to close.
    keep_open = lower(request->headers["connection"]) != "close";
    if (request->method != "GET" && request->method != "HEAD") {
      keep_open = send_error(fd, 405, "Allow: GET, HEAD\r\n") && keep_open;
      continue;
    }
    // Another name for this address (a rebinding page's host name) is refused.
    if (request->headers["host"] != expected_host) {
      keep_open = send_error(fd, 403) && keep_open;
      continue;
    }
    std::string_view target = request->target;
    // Cut before decoding, so a file name holding an encoded "%3F" keeps its question mark.
    if (const auto query = target.find_first_of("?#"); query != std::string_view::npos)
      target = target.substr(0, query);
    // The length is checked first; the comparison then gets two texts of equal size.
    if (target.size() < prefix.size() || !equal_constant_time(target.substr(0, prefix.size()), prefix)) {
      keep_open = send_error(fd, 404) && keep_open;
      continue;
    }
    const auto decoded = percent_decode(target.substr(prefix.size()));
    if (!decoded) {
      keep_open = send_error(fd, 400) && keep_open;
      continue;
    }
    const std::string path = "/" + *decoded;
    OpenFile file;
    if (const int status = open_regular_file(path, file); status != 200) {
      keep_open = send_error(fd, status) && keep_open;
      continue;
    }
    const auto range =
        request->headers.contains("range") ? parse_range(request->headers["range"], file.size) : RangeRequest{};
    if (range.kind == RangeKind::Unsatisfiable) {
      keep_open = send_error(fd, 416, "Content-Range: bytes */" + std::to_string(file.size) + "\r\n") && keep_open;
      continue;
    }
    const bool partial = range.kind == RangeKind::Satisfiable;
    const std::uint64_t first = partial ? range.range.first : 0;
    // Both ends of a range are included, so 0 to 99 is 100 bytes.
    const std::uint64_t length = partial ? range.range.last - range.range.first + 1 : file.size;
    std::string response = status_line(partial ? 206 : 200);
    response += "Content-Type: " + media_mime_type(path) + "\r\n";
    response += "Content-Length: " + std::to_string(length) + "\r\n";
    response += "Accept-Ranges: bytes\r\nCache-Control: no-store\r\n";
    if (partial) {
      response += "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(range.range.last) + "/" +
                  std::to_string(file.size) + "\r\n";
    }
    response += keep_open ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    // After a failed send the client cannot tell where the next reply would begin, so the
    // connection ends here rather than going on.
    if (!send_all(fd, response)) break;
    // HEAD gets the same headers, with the length GET would send, but no body.
    if (request->method == "GET" && length > 0 && !send_file_part(fd, file.fd, first, length)) break;
  }
  // Under the lock, so the destructor never shuts down a reused descriptor number and waits
  // until this thread no longer touches the server.
  std::lock_guard lock(mutex_);
  open_connections_.remove(fd);
  ::close(fd);
  connections_done_.notify_all();
}

}  // namespace host
