#pragma once
// A sound server that takes connections and never answers: a Unix socket that listens and stays
// silent, for the start's time limit.
#include <filesystem>

namespace media_testing {

class SilentServer {
 public:
  // Listens on `path`; throws when it cannot.
  explicit SilentServer(const std::filesystem::path& path);
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace media_testing
