/*
 * Listens on a Unix socket without ever accepting: the kernel completes connections from the
 * backlog, so a client connects and then waits for an answer.
 */
#include "media_support/silent_server.h"

#include <unistd.h>

#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <stdexcept>

namespace media_testing {

SilentServer::SilentServer(const std::filesystem::path& path) {
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 4) != 0) {
    ::close(fd_);
    // The destructor does not run when the constructor throws, so the descriptor is closed before
    // this.
    throw std::runtime_error("could not listen on " + path.string());
  }
}

SilentServer::~SilentServer() { ::close(fd_); }

}  // namespace media_testing
