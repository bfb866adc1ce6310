#pragma once
// An HTTP server on 127.0.0.1 at a free port, serving for the lifetime of the object.
#include <httplib.h>

#include <string>
#include <thread>

namespace testing_support {

class LoopbackServer {
 public:
  LoopbackServer();
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Register handlers before calling start().
  httplib::Server& server() { return server_; }
  void start();
  int port() const { return port_; }
  // "http://127.0.0.1:<port>"
  std::string base_url() const;

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace testing_support
