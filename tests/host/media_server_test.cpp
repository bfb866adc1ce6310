/*
 * Runs a real media server on the loopback address and talks plain HTTP to it through a socket, so
 * that status, headers and body are checked as they arrive. Each fixture test has its own server,
 * folder and file. `path_of` builds the request target with the server's token, `get` adds the
 * headers, and `send_raw` reads until the server closes, which is why the last request on a
 * connection must ask for `Connection: close`. The tests at the end check address encoding and
 * media types without a server.
 */
#include "host/media_server.h"

#include <unistd.h>

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <map>
#include <string>

#include "support/temp_dir.h"
#include <arpa/inet.h>
#include <netinet/in.h>

namespace {

using testing_support::TempDir;

struct Response {
  int status = 0;
  std::map<std::string, std::string> headers;
  std::string body;
};

// Sends one raw request and reads the answer until the server closes the connection.
Response send_raw(std::uint16_t port, const std::string& request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Expects the socket to take the whole request in one call; a partial send is reported as a
  // failure and not continued.
  EXPECT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  std::string raw;
  char buffer[8192];
  ssize_t got;
  while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0) raw.append(buffer, static_cast<std::size_t>(got));
  ::close(fd);
  Response response;
  const auto head_end = raw.find("\r\n\r\n");
  // Without a complete head the status stays 0, so the caller's status check fails and nothing is
  // parsed from a broken answer.
  if (head_end == std::string::npos) return response;
  // The status line starts with `HTTP/1.1 `, nine characters, followed by the three digits.
  response.status = std::stoi(raw.substr(9, 3));
  std::size_t line = raw.find("\r\n") + 2;
  while (line < head_end) {
    const auto end = raw.find("\r\n", line);
    const auto colon = raw.find(':', line);
    // Assumes one space after the colon. For `Allow: GET` the colon is at offset 5, so the value
    // starts at 7 and is 10 - 5 - 2 = 3 characters long. Names are stored as sent, so lookups
    // depend on their case.
    response.headers[raw.substr(line, colon - line)] = raw.substr(colon + 2, end - colon - 2);
    line = end + 2;
  }
  // Everything after the first head, including a second answer on the same connection.
  response.body = raw.substr(head_end + 4);
  return response;
}

class MediaServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = host::MediaServer::start();
    // A fatal failure here makes gtest skip the test body, so no test uses a server that did not
    // start.
    ASSERT_TRUE(started) << started.error();
    server = std::move(*started);
    // The space, the ampersand and the non-ASCII letter make each request for this file depend on
    // correct escaping.
    file = folder / "a tone & ü.wav";
    testing_support::write_text(file, content);
  }

  // Each line in `extra_headers` must bring its own line ending, since the one added last closes
  // the head. An empty `host` stands for the server's real address and port.
  Response get(const std::string& target, const std::string& extra_headers = "", const std::string& method = "GET",
               const std::string& host = "") {
    const std::string host_header = host.empty() ? "127.0.0.1:" + std::to_string(server->port()) : host;
    return send_raw(server->port(), method + " " + target + " HTTP/1.1\r\nHost: " + host_header +
                                        "\r\nConnection: close\r\n" + extra_headers + "\r\n");
  }

  // Passes only the token part as the base, which yields a request target and not a full address.
  std::string path_of(const std::filesystem::path& path) {
    return host::media_url("/" + server->token() + "/", path.string());
  }

  TempDir folder;
  std::filesystem::path file;
  // 4 + 10 + 26 = 40 bytes, all different except for the two Fs, so a wrong offset shows in the
  // body.
  const std::string content = "RIFF0123456789abcdefghijklmnopqrstuvwxyz";
  // Declared last and so destroyed first: the server is gone before the folder it serves from.
  std::unique_ptr<host::MediaServer> server;
};

TEST_F(MediaServerTest, ListensOnLoopbackWithARandomToken) {
  EXPECT_EQ(server->base_url(), "http://127.0.0.1:" + std::to_string(server->port()) + "/" + server->token() + "/");
  EXPECT_EQ(server->token().size(), 32u);
  EXPECT_EQ(server->token().find_first_not_of("0123456789abcdef"), std::string::npos);
  // Runs beside the fixture's server, so both must be able to listen at once.
  auto other = host::MediaServer::start();
  ASSERT_TRUE(other);
  EXPECT_NE((*other)->token(), server->token());
}

TEST_F(MediaServerTest, ServesAWholeFileWithItsType) {
  auto response = get(path_of(file));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, content);
  EXPECT_EQ(response.headers["Content-Type"], "audio/wav");
  EXPECT_EQ(response.headers["Content-Length"], std::to_string(content.size()));
  EXPECT_EQ(response.headers["Accept-Ranges"], "bytes");
}

TEST_F(MediaServerTest, HeadSendsTheHeadersOnly) {
  auto response = get(path_of(file), "", "HEAD");
  EXPECT_EQ(response.status, 200);
  // The length is that of the file, although no body follows.
  EXPECT_EQ(response.headers["Content-Length"], std::to_string(content.size()));
  EXPECT_EQ(response.body, "");
}

TEST_F(MediaServerTest, ByteRanges) {
  // With 40 bytes, `bytes=-3` means the last three, 37 to 39, and an end of 1000 is cut to 39. A
  // start past the end, or a suffix of zero bytes, has nothing to send and gets 416.
  const std::string size = std::to_string(content.size());
  const struct {
    const char* range;
    int status;
    std::string body;
    std::string content_range;
  } cases[] = {
      {"bytes=0-3", 206, "RIFF", "bytes 0-3/" + size},
      {"bytes=4-", 206, content.substr(4), "bytes 4-" + std::to_string(content.size() - 1) + "/" + size},
      {"bytes=-3", 206, "xyz",
       "bytes " + std::to_string(content.size() - 3) + "-" + std::to_string(content.size() - 1) + "/" + size},
      {"bytes=10-1000", 206, content.substr(10), "bytes 10-" + std::to_string(content.size() - 1) + "/" + size},
      {"bytes=1000-", 416, "", "bytes */" + size},
      {"bytes=-0", 416, "", "bytes */" + size},
      {"bytes=5-2", 200, content, ""},      // malformed: the whole file
      {"bytes=0-1,4-5", 200, content, ""},  // several ranges: the whole file
      {"items=0-1", 200, content, ""},
  };
  for (const auto& c : cases) {
    auto response = get(path_of(file), std::string("Range: ") + c.range + "\r\n");
    EXPECT_EQ(response.status, c.status) << c.range;
    EXPECT_EQ(response.body, c.body) << c.range;
    // An empty expectation skips this check, so the cases answered with the whole file say nothing
    // about the header.
    if (!c.content_range.empty()) EXPECT_EQ(response.headers["Content-Range"], c.content_range) << c.range;
  }
}

TEST_F(MediaServerTest, RefusesWrongTokensHostsMethodsAndNonFiles) {
  const std::string good = path_of(file);
  // A slash and 32 token characters make 33, so the rest starts at the slash of the file path and
  // only the token differs.
  const std::string wrong_token = "/" + std::string(32, '0') + good.substr(33);
  EXPECT_EQ(get(wrong_token).status, 404);
  // The right token with nothing after it names no file.
  EXPECT_EQ(get("/" + server->token()).status, 404);
  EXPECT_EQ(get(good.substr(33)).status, 404);  // no token at all
  // The name reaches the same socket, but the Host header must hold the numeric address.
  EXPECT_EQ(get(good, "", "GET", "localhost:" + std::to_string(server->port())).status, 403);
  EXPECT_EQ(get(good, "", "GET", "attacker.example:" + std::to_string(server->port())).status, 403);
  auto post = get(good, "", "POST");
  EXPECT_EQ(post.status, 405);
  EXPECT_EQ(post.headers["Allow"], "GET, HEAD");
  EXPECT_EQ(get(path_of(folder.path())).status, 403);               // a folder
  EXPECT_EQ(get(path_of(folder / "missing.wav")).status, 404);      // nothing there
  EXPECT_EQ(get(path_of("/dev/null")).status, 403);                 // not a regular file
  EXPECT_EQ(get("/" + server->token() + "/tmp/%00x").status, 400);  // a NUL byte
  EXPECT_EQ(get("/" + server->token() + "/tmp/%zz").status, 400);   // a broken escape
}

TEST_F(MediaServerTest, KeepsTheConnectionOpenForSeveralRequests) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server->port()) + "\r\n";
  const std::string target = path_of(file);
  // Both requests go out in one write. The first does not ask to close, so the server must find
  // the second in what it has already received.
  const auto response =
      send_raw(server->port(), "GET " + target + " HTTP/1.1\r\n" + host + "Range: bytes=0-1\r\n\r\n" + "GET " + target +
                                   " HTTP/1.1\r\n" + host + "Range: bytes=2-3\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(response.status, 206);
  // `send_raw` parses the first head only, so the body is "RI" followed by the entire second
  // answer, which ends in "FF".
  EXPECT_NE(response.body.find("FF"), std::string::npos);  // the second answer follows the first
}

TEST(MediaUrl, EncodesEachSegmentLikeEncodeUriComponent) {
  // Slashes stay as separators, and the base's last slash and the path's first become one. Other
  // characters are escaped by UTF-8 byte, so ü gives two escapes.
  EXPECT_EQ(host::media_url("http://127.0.0.1:1/t/", "/home/me/a b/ü & c#?.wav"),
            "http://127.0.0.1:1/t/home/me/a%20b/%C3%BC%20%26%20c%23%3F.wav");
  EXPECT_EQ(host::media_url("B/", "/x/(it's)~!*-_.mp3"), "B/x/(it's)~!*-_.mp3");
}

TEST(MediaTypes, ByExtension) {
  // The extension is matched without regard to case.
  EXPECT_EQ(host::media_mime_type("/a.WAV"), "audio/wav");
  EXPECT_EQ(host::media_mime_type("/a.mp4"), "video/mp4");
  EXPECT_EQ(host::media_mime_type("/a.m4a"), "audio/mp4");
  EXPECT_EQ(host::media_mime_type("/a.vtt"), "text/vtt");
  // A name without an extension falls back to the type for plain bytes.
  EXPECT_EQ(host::media_mime_type("/a"), "application/octet-stream");
}

}  // namespace
