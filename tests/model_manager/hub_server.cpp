/*
 * Answers GET requests on the loopback server from a map of canned files, recording each request's
 * path before looking it up. The handler copies the entry under the mutex and answers from that
 * copy, so a later serve() affects later requests only. Bodies go out in pieces through a content
 * provider, which can break off or wait until release() is called. released_ is never set back to
 * false, so stalls after the first release() end at once.
 */
#include "model_manager/hub_server.h"

#include <httplib.h>

namespace testing_support {

HubServer::HubServer() : server_(std::make_unique<LoopbackServer>()) {
  server_->server().Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    HubFile file;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request.path);
      const auto found = files_.find(request.path);
      if (found == files_.end()) {
        response.status = 404;
        return;
      }
      file = found->second;
    }
    response.status = file.status;
    if (file.status != 200) return;
    // httplib calls the provider after this handler has returned, so the body and its settings are
    // captured by value rather than by reference.
    const auto body = std::make_shared<std::string>(file.body);
    const auto provide = [this, body, file](std::size_t offset, httplib::DataSink& sink) {
      if (offset >= file.cut_after) return false;  // drops the connection mid-body
      if (offset >= file.stall_after) {
        std::unique_lock lock(mutex_);
        released_cv_.wait(lock, [this] { return released_; });
        return false;
      }
      // With a 100000-byte body and cut_after 70000, the calls send 65536 and then 4464 bytes, and
      // the call at offset 70000 drops the connection.
      const std::size_t limit = std::min({body->size(), file.cut_after, file.stall_after});
      const std::size_t length = std::min<std::size_t>(limit - offset, 64 * 1024);
      sink.write(body->data() + offset, length);
      // Without a Content-Length, done() is what tells the client that the body is complete.
      if (!file.send_length && offset + length == body->size()) sink.done();
      return true;
    };
    if (file.send_length) {
      response.set_content_provider(
          body->size(), "application/octet-stream",
          [provide](std::size_t offset, std::size_t, httplib::DataSink& sink) { return provide(offset, sink); });
    } else if (body->empty()) {
      response.set_chunked_content_provider("application/octet-stream", [](std::size_t, httplib::DataSink& sink) {
        sink.done();
        return true;
      });
    } else {
      response.set_chunked_content_provider("application/octet-stream", provide);
    }
  });
  server_->start();
}

HubServer::~HubServer() {
  // Wakes handlers waiting in a stall first, since they would otherwise hold up the server's
  // shutdown.
  release();
  server_.reset();  // its handlers use this object's members
}

std::string HubServer::base_url() const { return server_->base_url(); }

void HubServer::serve(const std::string& path, HubFile file) {
  std::lock_guard lock(mutex_);
  files_[path] = std::move(file);
}

std::vector<std::string> HubServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void HubServer::release() {
  {
    std::lock_guard lock(mutex_);
    released_ = true;
  }
  released_cv_.notify_all();
}

}  // namespace testing_support
