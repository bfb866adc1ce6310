/*
 * Emits the shared progress value at each interval from its own thread until stop() sets done_
 * under the mutex, wakes the thread and joins it.
 */
#include "transcription/progress_ticker.h"

#include "transcription/types.h"

namespace transcription {

// The thread starts in the initialiser list, so thread_ must stay the last member declared: run()
// uses the others at once.
ProgressTicker::ProgressTicker(lib::App& app, std::string job_id, std::shared_ptr<std::atomic<int>> progress)
    : app_(app), job_id_(std::move(job_id)), progress_(std::move(progress)), thread_([this] { run(); }) {}

ProgressTicker::~ProgressTicker() { stop(); }

void ProgressTicker::stop() {
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void ProgressTicker::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (wake_.wait_for(lock, kInterval, [this] { return done_; })) return;
    const auto percent = static_cast<std::uint32_t>(progress_->load());
    // Unlocked so that stop() can set done_ during a slow emit.
    lock.unlock();
    try {
      app_.emit("transcription:progress", progress_payload(job_id_, percent));
    } catch (...) {
      // A failed emit is no reason to stop reporting.
    }
    lock.lock();
  }
}

}  // namespace transcription
