/*
 * Frees a waiting reader by opening the pipe for both reading and writing, which does not block on
 * Linux; the destructor must release before it removes the name.
 */
#include "support/fifo.h"

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

namespace testing_support {

Fifo::Fifo(std::filesystem::path path) : path_(std::move(path)) {
  EXPECT_EQ(::mkfifo(path_.c_str(), 0600), 0) << "mkfifo " << path_;
}

Fifo::~Fifo() {
  release();
  std::filesystem::remove(path_);
}

void Fifo::release() const {
  const int fd = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) ::close(fd);
}

}  // namespace testing_support
