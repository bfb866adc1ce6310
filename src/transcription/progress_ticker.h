#pragma once
// Reports a run's progress every 500 ms on a thread of its own, until it is stopped. Stopping
// (or destroying) it joins the thread, so no progress event follows the end of a run.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "lib/app.h"

namespace transcription {

class ProgressTicker {
 public:
  static constexpr std::chrono::milliseconds kInterval{500};

  ProgressTicker(lib::App& app, std::string job_id, std::shared_ptr<std::atomic<int>> progress);
  ~ProgressTicker();
  ProgressTicker(const ProgressTicker&) = delete;
  ProgressTicker& operator=(const ProgressTicker&) = delete;

  void stop();

 private:
  void run();

  lib::App& app_;
  std::string job_id_;
  std::shared_ptr<std::atomic<int>> progress_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace transcription
