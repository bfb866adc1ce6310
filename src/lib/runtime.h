#pragma once
// The async runtime. Every asynchronous command waits on something slow (a download, a model run, a
// child program, the network), so each task runs on a thread of its own: a quick command is never
// stuck behind long ones, and no number of downloads and jobs can starve the rest.
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

#include "common/result.h"

namespace lib {

class Runtime {
 public:
  Runtime();
  // Waits for the tasks that are still running: they may use what their owner holds.
  ~Runtime();

  // Waits until no task is running.
  void wait_until_idle();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Starts `task` on a thread of its own, or fails when the system has no thread to give. An
  // exception that escapes the task is dropped: tasks report their outcome themselves.
  common::Status spawn(std::function<void()> task);

  // The count of running tasks; outlives the runtime for as long as a task thread still touches it.
  struct Running {
    std::mutex mutex;
    std::condition_variable idle;
    std::size_t count = 0;
  };

 private:
  std::shared_ptr<Running> running_ = std::make_shared<Running>();
};

}  // namespace lib
