#pragma once
// An HTTPS server on 127.0.0.1 (openssl s_server in its HTTP mode) with a certificate made at test
// time. Each path answers with a file holding the whole raw HTTP response, so a test can serve a
// body or a redirect.
#include <sys/types.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace ingest_testing {

class HttpsFileServer {
 public:
  HttpsFileServer();
  ~HttpsFileServer();
  HttpsFileServer(const HttpsFileServer&) = delete;
  HttpsFileServer& operator=(const HttpsFileServer&) = delete;

  bool ready() const { return ready_; }
  // "https://127.0.0.1:<port>"
  std::string base_url() const;
  // The self-signed certificate that a client must trust.
  std::filesystem::path certificate() const { return folder_.path() / "cert.pem"; }

  // Answers `path` ("/media/a.mp3") with a 200 and `body`, or with a 302 to `location`.
  void serve_body(const std::string& path, const std::string& body) const;
  void serve_redirect(const std::string& path, const std::string& location) const;

 private:
  void start();
  void write_response(const std::string& path, const std::string& response) const;

  testing_support::TempDir folder_;
  int port_ = 0;
  pid_t pid_ = -1;
  bool ready_ = false;
};

}  // namespace ingest_testing
