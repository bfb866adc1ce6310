/*
 * Runs openssl s_server as a child process that serves files from a temporary www folder over TLS.
 * Construction makes a key and a self-signed certificate, picks a port, forks the server and polls
 * the port until it answers; only then does ready_ become true. The serve methods write complete
 * HTTP responses into www, and because the server looks files up by request path, they can be
 * called while it runs. The destructor ends and reaps the child.
 */
#include "https_file_server.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "common/process.h"
#include <arpa/inet.h>
#include <netinet/in.h>

namespace ingest_testing {

namespace fs = std::filesystem;

namespace {

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  return address;
}

// Binding to port 0 makes the kernel pick an unused port, and getsockname reads it back. The
// socket is closed before returning so that s_server can bind the same number.
int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

bool accepts_connections(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = loopback(port);
  const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

}  // namespace

// The work sits in start() because gtest's fatal assertions return from the enclosing function,
// which must be void; a constructor cannot hold them. A failed start leaves ready_ false, so tests
// check ready() first.
HttpsFileServer::HttpsFileServer() { start(); }

void HttpsFileServer::start() {
  const fs::path key = folder_.path() / "key.pem";
  const auto made =
      common::run_process("/usr/bin/openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key.string(),
                                               "-out", certificate().string(), "-days", "2", "-subj", "/CN=127.0.0.1",
                                               "-addext", "subjectAltName=IP:127.0.0.1"});
  ASSERT_TRUE(made && made->succeeded()) << (made ? common::failure_detail(*made) : made.error());
  const fs::path www = folder_.path() / "www";
  fs::create_directories(www);

  port_ = free_port();
  const std::string accept = "127.0.0.1:" + std::to_string(port_);
  const std::string cert = certificate().string();
  const std::string key_text = key.string();
  pid_ = ::fork();
  if (pid_ == 0) {
    // s_server resolves request paths against its working directory, so the child must enter www
    // before exec. On failure _exit ends the child without running the exit handlers or flushing
    // the buffers it inherited from the test process.
    if (::chdir(www.c_str()) != 0) ::_exit(127);
    ::execl("/usr/bin/openssl", "openssl", "s_server", "-quiet", "-HTTP", "-accept", accept.c_str(), "-cert",
            cert.c_str(), "-key", key_text.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(pid_, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    if (accepts_connections(port_)) {
      ready_ = true;
      return;
    }
    // The child ended early, for example because it could not bind the port. It is reaped here, so
    // pid_ is reset to keep the destructor from signalling a process id that may since belong to
    // something else.
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  FAIL() << "openssl s_server did not listen on " << accept;
}

HttpsFileServer::~HttpsFileServer() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

std::string HttpsFileServer::base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }

void HttpsFileServer::serve_body(const std::string& path, const std::string& body) const {
  write_response(path, "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\n\r\n" + body);
}

void HttpsFileServer::serve_redirect(const std::string& path, const std::string& location) const {
  write_response(path, "HTTP/1.0 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n");
}

void HttpsFileServer::write_response(const std::string& path, const std::string& response) const {
  // Drops the leading slash, since joining an absolute path would discard the www prefix:
  // "/media/a.mp3" becomes www/media/a.mp3. The path must therefore start with exactly one slash.
  testing_support::write_text(folder_.path() / "www" / path.substr(1), response);
}

}  // namespace ingest_testing
