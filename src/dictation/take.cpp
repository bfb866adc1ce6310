/*
 * Opens a take on a press and, on a release, closes it, judges it and hands a good one on. Samples
 * and the error flag are shared with the stream's callbacks, so they are created before the device
 * is opened and read back after the stream is gone. A kept take is written to disk first and then
 * passed to a task on the app's runtime, with `busy` set for as long as that task runs.
 */
#include "dictation/take.h"

#include <algorithm>

#include "common/clock.h"
#include "common/files.h"
#include "common/log.h"
#include "dictation/gates.h"
#include "dictation/take_file.h"
#include "dictation/task.h"
#include "dictation/texts.h"
#include "lib/data_root.h"
#include "lib/runtime.h"

namespace dictation {

namespace {

// Shows a permission outcome as a "done" text: no take is opened.
common::Status show_access_outcome(DictationContext& context, MicrophoneAccess access) {
  MU_CHECK(context.hud->show());
  const HudText text = access == MicrophoneAccess::JustGranted ? HudText::MicrophoneReady : HudText::MicrophoneDenied;
  return context.hud->push(HudState::done(hud_text(context.app, text)));
}

// Reports a stream error once per take; the release then discards the take.
std::function<void(const std::string&)> stream_error_handler(DictationContext& context,
                                                             std::shared_ptr<std::atomic<bool>> flag) {
  return [&app = context.app, hud = context.hud, flag = std::move(flag)](const std::string& error) {
    common::log("dictation/native", "input stream error: " + error);
    // exchange() returns the old value, so only the first error finds false and shows the text;
    // later ones are just logged.
    if (!flag->exchange(true)) hud->show_error_and_hide(hud_text(app, HudText::MicrophoneUnavailable));
  };
}

common::Status drop_take(DictationContext& context) {
  MU_CHECK(context.hud->push(HudState::hidden()));
  context.hud->hide();
  return {};
}

}  // namespace

common::Status start_inner(DictationContext& context, TakeSlot& slot, const std::atomic<bool>& busy) {
  if (busy.load() || slot) return {};
  MU_TRY(const MicrophoneAccess access, context.microphone->request_access());
  // Even access granted just now opens no take; recording needs another press.
  if (access != MicrophoneAccess::Authorized) return show_access_outcome(context, access);

  auto samples = std::make_shared<TakeSamples>();
  auto error = std::make_shared<std::atomic<bool>>(false);
  MU_TRY(OpenedInput input, context.microphone->open_default_input({samples, stream_error_handler(context, error)}));
  // The start time is read after the device has opened, so a slow opening does not count as time
  // held.
  slot =
      RecordingSession{context.now(), std::move(input.stream), std::move(samples), std::move(error), input.sample_rate};
  // The take records even when the HUD cannot show it; the release closes it as usual.
  MU_CHECK(context.hud->show());
  return context.hud->push(HudState::recording());
}

common::Status stop_inner(DictationContext& context, TakeSlot& slot, std::shared_ptr<std::atomic<bool>> busy) {
  if (!slot) return {};
  RecordingSession take = std::move(*slot);
  // Moving out of an optional leaves it engaged, so it must be reset. Doing so before anything can
  // fail leaves the slot free for the next press on every path.
  slot.reset();
  take.stream.reset();  // no sample arrives after this
  const auto held = context.now() - take.started_at;
  std::vector<float> samples;
  {
    std::lock_guard lock(take.samples->mutex);
    samples = take.samples->samples;
  }
  // Checked only now that the stream is gone and can no longer set the flag. Returning success
  // keeps the recorder from reporting a second failure.
  if (take.error->load()) {
    context.hud->show_error_and_hide(hud_text(context.app, HudText::MicrophoneUnavailable));
    return {};
  }
  switch (judge_take(samples, take.sample_rate, held)) {
    case TakeVerdict::TooShort: return drop_take(context);
    case TakeVerdict::Silent:
      common::log("dictation/native", "ignoring effectively silent recording");
      return drop_take(context);
    case TakeVerdict::Keep: break;
  }

  MU_TRY(const auto data_root, lib::app_data_dir());
  const auto folder = data_root / "recordings";
  MU_CHECK(common::create_dirs(folder));
  // From here the take file stays on every path: only a successful transcription removes it.
  const auto path = folder / ("dictation-" + std::to_string(common::now_unix_ms()) + ".wav");
  MU_CHECK(write_take_file(path, samples, take.sample_rate));

  // Set before the task is spawned: a quick task could otherwise clear the flag first, and setting
  // it afterwards would block every later press. The two failure paths below clear it themselves,
  // as no task will.
  busy->store(true);
  if (auto pushed = context.hud->push(HudState::transcribing()); !pushed) {
    busy->store(false);
    return pushed;
  }
  // The task owns copies of the context and path and a share of the flag, since it runs on after
  // this function has returned.
  auto task = [context, path = path.string(), busy]() mutable { transcribe_and_copy(context, path, busy); };
  if (auto spawned = context.app.runtime().spawn(std::move(task)); !spawned) {
    busy->store(false);
    return common::fail("start dictation task: " + spawned.error());
  }
  return {};
}

}  // namespace dictation
