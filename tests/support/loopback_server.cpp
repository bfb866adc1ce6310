/*
 * Binds the port before the serving thread starts, so port() and base_url() are valid as soon as
 * start() returns.
 */
#include "support/loopback_server.h"

#include <chrono>
#include <stdexcept>

namespace testing_support {

LoopbackServer::LoopbackServer() = default;

void LoopbackServer::start() {
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("could not bind a loopback port");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // Polls each millisecond until the server runs. After ten seconds start() returns all the same,
  // without an error.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!server_.is_running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

LoopbackServer::~LoopbackServer() {
  server_.stop();
  // The thread is joinable only if start() got past the bind.
  if (thread_.joinable()) thread_.join();
}

std::string LoopbackServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

}  // namespace testing_support
