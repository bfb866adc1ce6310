#include "lib/runtime.h"

namespace lib {

namespace {
thread_local bool is_runtime_thread = false;
}

Runtime::Runtime(unsigned worker_count) {
  for (unsigned i = 0; i < worker_count; ++i) workers_.emplace_back([this] { work_loop(); });
}

Runtime::~Runtime() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& worker : workers_) worker.join();
}

void Runtime::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
}

bool Runtime::on_runtime_thread() { return is_runtime_thread; }

void Runtime::start_blocking(std::function<void()> task) {
  std::thread([task = std::move(task)] {
    is_runtime_thread = true;
    task();
  }).detach();
}

void Runtime::work_loop() {
  is_runtime_thread = true;
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping with nothing left to do
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

}  // namespace lib
