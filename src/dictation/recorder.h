#pragma once
// Push-to-talk: start() and stop() post commands to one recorder thread, which owns the single open
// take and handles the commands strictly in order; they never wait for it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "common/result.h"
#include "dictation/hud.h"
#include "dictation/microphone.h"
#include "lib/app.h"

namespace dictation {

enum class RecorderCommand { Start, Stop };

using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

// Longest take: a release that never arrives (lost by the X server, say) must not record for ever.
inline constexpr std::chrono::minutes kLongestTake{10};

// What the recorder thread and the dictation task work with.
struct DictationContext {
  lib::App& app;
  std::shared_ptr<Microphone> microphone;
  std::shared_ptr<lib::DictationDesktop> desktop;  // the clipboard
  std::shared_ptr<Hud> hud;
  std::chrono::milliseconds longest_take = kLongestTake;
  MonotonicClock now = [] { return std::chrono::steady_clock::now(); };
};

// An unbounded first-in-first-out channel of recorder commands.
class RecorderChannel {
 public:
  void send(RecorderCommand command);
  // The next command, std::nullopt once closed (and drained), or std::nullopt with `timed_out` set
  // when `deadline` passes first.
  std::optional<RecorderCommand> receive(std::optional<std::chrono::steady_clock::time_point> deadline,
                                         bool& timed_out);
  void close();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<RecorderCommand> commands_;
  bool closed_ = false;
};

class NativeDictationState {
 public:
  // Starts the recorder thread; fails with "failed to spawn thread: ..." when there is none to have.
  static common::Result<std::shared_ptr<NativeDictationState>> create(DictationContext context);
  // Closes the channel and waits for the recorder thread, which drops any open take.
  ~NativeDictationState();
  NativeDictationState(const NativeDictationState&) = delete;
  NativeDictationState& operator=(const NativeDictationState&) = delete;

  // A press: sends Start unless a take is being transcribed.
  void start();
  // A release: always sends Stop.
  void stop();
  bool busy() const { return busy_->load(); }

 private:
  NativeDictationState() = default;
  void send(RecorderCommand command);

  std::shared_ptr<std::atomic<bool>> busy_ = std::make_shared<std::atomic<bool>>(false);
  std::mutex sender_mutex_;
  std::shared_ptr<RecorderChannel> sender_;
  std::thread thread_;
};

}  // namespace dictation
