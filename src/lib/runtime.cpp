/*
 * Runs each task on a detached thread and keeps a count of them, which the destructor waits to see
 * at zero.
 */
#include "lib/runtime.h"

#include <string>
#include <system_error>
#include <thread>

namespace lib {

Runtime::Runtime() = default;

Runtime::~Runtime() { wait_until_idle(); }

void Runtime::wait_until_idle() {
  std::unique_lock lock(running_->mutex);
  running_->idle.wait(lock, [this] { return running_->count == 0; });
}

namespace {

void finished(Runtime::Running& running) {
  std::lock_guard lock(running.mutex);
  if (--running.count == 0) running.idle.notify_all();
}

}  // namespace

common::Status Runtime::spawn(std::function<void()> task) {
  {
    // Counted before the thread exists, so a wait that starts right after spawn cannot miss the
    // task; a failed start takes the count back.
    std::lock_guard lock(running_->mutex);
    ++running_->count;
  }
  try {
    std::thread([running = running_, task = std::move(task)] {
      try {
        task();
      } catch (...) {
      }
      finished(*running);
    }).detach();
  } catch (const std::system_error& error) {
    finished(*running_);
    return common::fail(std::string("failed to spawn thread: ") + error.what());
  }
  return {};
}

}  // namespace lib
