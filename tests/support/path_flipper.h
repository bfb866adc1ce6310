#pragma once
// A path that keeps turning from a regular file into a FIFO and back, as another program could
// make it between a look at the path and its opening: a thread swaps the two under the one name
// (an atomic rename exchange) again and again until the flipper goes.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/fifo.h"

namespace testing_support {

class PathFlipper {
 public:
  // `path` starts as a regular file holding `content`; the FIFO waits beside it.
  PathFlipper(std::filesystem::path path, const std::string& content);
  // Stops, lets any reader still waiting on the FIFO go, and leaves the regular file at `path`.
  ~PathFlipper();
  PathFlipper(const PathFlipper&) = delete;
  PathFlipper& operator=(const PathFlipper&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // How many times the two were swapped so far.
  std::size_t flips() const { return flips_.load(); }
  // Opens and closes the FIFO's other end: a reader waiting to open it gets in, then sees the end.
  void release() const;

  // Makes `calls` calls while the path flips, each answering `success` or one of `refusals`; a call
  // still waiting after `limit` fails the test (the FIFO is released until it has come back), as
  // does any other answer, and the calls stop there. Answers how many calls answered `success`.
  std::size_t successes(int calls, const std::function<std::string()>& call, const std::string& success,
                        const std::vector<std::string>& refusals,
                        std::chrono::seconds limit = std::chrono::seconds(30)) const;

 private:
  std::filesystem::path path_;
  std::filesystem::path other_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> flips_{0};
  std::thread flipping_;
};

}  // namespace testing_support
