#pragma once
// The async runtime: a fixed set of worker threads for asynchronous commands, and a blocking pool
// (a thread per task) for model runs, speaker detection and other long blocking work.
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace lib {

class Runtime {
 public:
  explicit Runtime(unsigned worker_count = std::max(2u, std::thread::hardware_concurrency()));
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Queues `task` on a worker thread.
  void spawn(std::function<void()> task);

  // Runs `work` on a thread of the blocking pool; the future gives its result. Exceptions are
  // carried to the future.
  template <class F>
  auto spawn_blocking(F work) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(work));
    auto result = task->get_future();
    start_blocking([task] { (*task)(); });
    return result;
  }

  // True on a worker or blocking-pool thread of any runtime.
  static bool on_runtime_thread();

 private:
  void start_blocking(std::function<void()> task);
  void work_loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace lib
