#pragma once
// A model hub on 127.0.0.1 for download tests: serves files by URL path, and can stall, cut a
// body short, refuse with a status, or leave out the Content-Length.
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "model_manager/catalogue.h"
#include "support/loopback_server.h"

namespace testing_support {

struct HubFile {
  std::string body;
  int status = 200;
  bool send_length = true;                      // false: chunked, no Content-Length
  std::size_t cut_after = std::string::npos;    // close the connection after this many bytes
  std::size_t stall_after = std::string::npos;  // send this many bytes, then wait for release()
};

class HubServer {
 public:
  HubServer();
  ~HubServer();

  // "http://127.0.0.1:<port>"
  std::string base_url() const;

  void serve(const std::string& path, HubFile file);
  // Paths requested so far, in order.
  std::vector<std::string> requests() const;
  // Lets every stalled response end.
  void release();

 private:
  std::unique_ptr<LoopbackServer> server_;
  mutable std::mutex mutex_;
  std::condition_variable released_cv_;
  bool released_ = false;
  std::map<std::string, HubFile> files_;
  std::vector<std::string> requests_;
};

}  // namespace testing_support
