/*
 * Writes the regular file, makes a FIFO beside it with ".other" added to the name, and lets a
 * thread exchange the two names, so the path exists at every moment and only its kind changes.
 * Tests probe it with successes(), which uses release() to free a call stuck on the FIFO. The
 * thread shares two atomics with its owner: stop_ ends it and flips_ counts completed swaps.
 */
#include "support/path_flipper.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "support/temp_dir.h"

namespace testing_support {

PathFlipper::PathFlipper(std::filesystem::path path, const std::string& content)
    : path_(std::move(path)), other_(path_.string() + ".other") {
  write_text(path_, content);
  EXPECT_EQ(::mkfifo(other_.c_str(), 0600), 0) << "mkfifo " << other_;
  flipping_ = std::thread([this] {
    while (!stop_.load()) {
      if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, other_.c_str(), RENAME_EXCHANGE) != 0) break;
      ++flips_;
      std::this_thread::yield();
    }
  });
}

PathFlipper::~PathFlipper() {
  stop_.store(true);
  // Joined before the stat below, because a thread still swapping could make its answer stale
  // before the names are put back.
  flipping_.join();
  release();
  struct stat facts {};
  if (::stat(path_.c_str(), &facts) == 0 && S_ISFIFO(facts.st_mode)) {
    ::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, other_.c_str(), RENAME_EXCHANGE);
  }
  std::filesystem::remove(other_);
}

std::size_t PathFlipper::successes(int calls, const std::function<std::string()>& call, const std::string& success,
                                   const std::vector<std::string>& refusals, std::chrono::seconds limit) const {
  std::size_t succeeded = 0;
  for (int made = 0; made < calls; ++made) {
    const std::string outcome =
        answer_without_hanging<std::string>([this] { release(); }, "the flipping path " + path_.string(), call, limit);
    if (outcome == success) {
      ++succeeded;
    } else if (std::find(refusals.begin(), refusals.end(), outcome) == refusals.end()) {
      ADD_FAILURE() << "call " << made << " answered: " << outcome;
    }
    // This looks at the whole current test, so a failure recorded before this method was called
    // also ends the loop after one call.
    if (::testing::Test::HasFailure()) break;
  }
  return succeeded;
}

void PathFlipper::release() const {
  // Whichever name holds the FIFO now; opening the regular file does nothing to it.
  for (const auto& name : {path_, other_}) {
    const int fd = ::open(name.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  }
}

}  // namespace testing_support
