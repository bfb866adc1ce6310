/*
 * Runs push-to-talk on one thread. Callers post Start and Stop into a RecorderChannel;
 * run_recorder() takes them out one by one and passes them to start_inner() and stop_inner() with
 * the slot that holds the open take. Since only that thread touches the slot, the slot needs no
 * lock. The `busy` flag is shared with the transcription task, which outlasts the Stop that began
 * it.
 */
#include "dictation/recorder.h"

#include "common/log.h"
#include "dictation/take.h"
#include "dictation/texts.h"

namespace dictation {

void RecorderChannel::send(RecorderCommand command) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    commands_.push_back(command);
  }
  // Notified after the lock is released, so the woken thread need not wait for the mutex.
  ready_.notify_one();
}

std::optional<RecorderCommand> RecorderChannel::receive(std::optional<std::chrono::steady_clock::time_point> deadline,
                                                        bool& timed_out) {
  timed_out = false;
  std::unique_lock lock(mutex_);
  const auto has_work = [this] { return !commands_.empty() || closed_; };
  if (deadline) {
    // The predicate is checked before the clock counts: a command already queued is returned even
    // when the deadline has passed, so a waiting release wins over the timeout.
    if (!ready_.wait_until(lock, *deadline, has_work)) {
      timed_out = true;
      return std::nullopt;
    }
  } else {
    ready_.wait(lock, has_work);
  }
  // Reached with an empty queue only when closed; commands sent before close() are still handed
  // out first.
  if (commands_.empty()) return std::nullopt;
  const RecorderCommand command = commands_.front();
  commands_.pop_front();
  return command;
}

void RecorderChannel::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  ready_.notify_all();
}

namespace {

void report_failure(DictationContext& context, std::string_view what, const common::Status& outcome) {
  if (outcome) return;
  common::log("dictation/native", std::string(what) + " failed: " + outcome.error());
  context.hud->show_error_and_hide(hud_text(context.app, HudText::MicrophoneUnavailable));
}

// When the open take must end although no release came.
std::optional<std::chrono::steady_clock::time_point> take_deadline(const DictationContext& context,
                                                                   const TakeSlot& slot) {
  if (!slot) return std::nullopt;
  // Turns the time left on the context's clock into a point on the steady clock that receive()
  // waits on. With a limit of 10 minutes and a take 4 minutes old, that is 6 minutes from now.
  return std::chrono::steady_clock::now() + (context.longest_take - (context.now() - slot->started_at));
}

void run_recorder(DictationContext context, std::shared_ptr<RecorderChannel> channel,
                  std::shared_ptr<std::atomic<bool>> busy) {
  TakeSlot slot;
  for (;;) {
    bool timed_out = false;
    const auto command = channel->receive(take_deadline(context, slot), timed_out);
    if (timed_out) {
      common::log("dictation/native", "the take reached its longest length without a release; ending it");
      // stop_inner() empties the slot even when it fails, so the next receive() has no deadline
      // and this cannot repeat for the same take. The late release then finds no take and does
      // nothing.
      report_failure(context, "stop", stop_inner(context, slot, busy));
      continue;
    }
    if (!command) break;
    if (*command == RecorderCommand::Start) {
      report_failure(context, "start", start_inner(context, slot, *busy));
    } else {
      report_failure(context, "stop", stop_inner(context, slot, busy));
    }
  }
  slot.reset();  // stops a capture still running
}

}  // namespace

common::Result<std::shared_ptr<NativeDictationState>> NativeDictationState::create(DictationContext context) {
  std::shared_ptr<NativeDictationState> state(new NativeDictationState());
  auto channel = std::make_shared<RecorderChannel>();
  state->sender_ = channel;
  try {
    state->thread_ = std::thread(run_recorder, std::move(context), channel, state->busy_);
  } catch (const std::system_error& error) {
    return common::fail(std::string("failed to spawn thread: ") + error.what());
  }
  return state;
}

NativeDictationState::~NativeDictationState() {
  // Closing must come first: the thread leaves its loop only on a closed channel, so join() would
  // otherwise never return.
  if (sender_) sender_->close();
  if (thread_.joinable()) thread_.join();
}

void NativeDictationState::start() {
  // Only an early filter. A press queued just before the flag is set gets past it, so
  // start_inner() checks again.
  if (busy_->load()) return;
  send(RecorderCommand::Start);
}

void NativeDictationState::stop() { send(RecorderCommand::Stop); }

void NativeDictationState::send(RecorderCommand command) {
  std::shared_ptr<RecorderChannel> sender;
  {
    std::lock_guard lock(sender_mutex_);
    sender = sender_;
  }
  if (sender) sender->send(command);
}

}  // namespace dictation
