/*
 * Transcribes a finished take and puts the text on the clipboard. transcribe_and_copy() is the
 * entry point: it runs transcribe(), which builds the job, finds the engine and library in the
 * app's state and runs the job, and it turns a failure into a log line and a HUD text. The `busy`
 * flag is cleared last.
 */
#include "dictation/task.h"

#include <exception>

#include "common/clock.h"
#include "common/log.h"
#include "dictation/gates.h"
#include "dictation/state.h"
#include "dictation/texts.h"
#include "transcription/job.h"

namespace dictation {

namespace {

template <class T>
common::Result<std::shared_ptr<T>> managed(lib::App& app, std::string_view name) {
  if (auto value = app.state().get<T>()) return value;
  return common::fail("dictation: " + std::string(name) + " is not available");
}

NativeDictationSettings stored_settings(lib::App& app) {
  const auto state = app.state().get<NativeDictationSettingsState>();
  // Without stored settings the struct's own defaults apply, such as model "small" and language
  // "auto".
  if (!state) return {};
  std::lock_guard lock(state->mutex);
  // The copy is made while the lock is still held, so a later change by the page does not reach a
  // job already built.
  return state->settings;
}

common::Status transcribe(DictationContext& context, const std::string& path) {
  lib::App& app = context.app;
  transcription::TranscriptionJob job = dictation_job(path, app);
  MU_TRY(auto engine, managed<transcription::TranscriptionState>(app, "the transcription state"));
  MU_TRY(auto db, managed<history::HistoryDb>(app, "the transcript library"));
  MU_TRY(const auto finished, transcription::run_transcription_job(app, *engine, *db, std::move(job)));

  const std::string text = transcript_text(finished.segments);
  // No text counts as success: the HUD goes away and the clipboard keeps what it had.
  if (text.empty()) {
    MU_CHECK(context.hud->push(HudState::hidden()));
    context.hud->hide();
    return {};
  }
  // Copying comes before the "done" text, so the HUD never announces a text that failed to reach
  // the clipboard.
  if (auto copied = context.desktop->write_clipboard_text(text); !copied) {
    return common::fail("clipboard: " + copied.error());
  }
  MU_CHECK(context.hud->show());
  return context.hud->push(HudState::done(hud_preview(text)));
}

// Clears `busy` when it goes.
struct BusyClearer {
  std::shared_ptr<std::atomic<bool>> busy;
  ~BusyClearer() { busy->store(false); }
};

}  // namespace

transcription::TranscriptionJob dictation_job(const std::string& path, lib::App& app) {
  const NativeDictationSettings settings = stored_settings(app);
  transcription::TranscriptionJob job;
  job.job_id = "dict_" + std::to_string(common::now_unix_ms());
  job.path = common::to_valid_utf8(path);
  job.model = settings.default_model;
  job.language = settings.transcription_language;
  job.sensitivity = transcription::parse_sensitivity(settings.default_sensitivity);
  job.source_type = common::SourceType::Microphone;
  job.gpu_mode = transcription::parse_gpu_mode(settings.default_gpu_mode);
  job.auto_detect_speakers = false;
  job.ephemeral = true;
  return job;
}

void transcribe_and_copy(DictationContext& context, const std::string& path, std::shared_ptr<std::atomic<bool>> busy) {
  // Cleared on every way out, an exception's included: a flag left set would ignore every later press.
  const BusyClearer clear_busy{busy};
  common::Status outcome;
  try {
    outcome = transcribe(context, path);
  } catch (const std::exception& error) {
    // From here an exception is handled like a returned error, with the same log line and HUD
    // text.
    outcome = common::fail(error.what());
  }
  if (!outcome) {
    // The take file stays in `recordings`: the engine removes it only after a successful run.
    common::log("dictation/native", "transcribe failed: " + outcome.error());
    context.hud->show_error_and_hide(hud_text(context.app, HudText::DictationFailed));
  }
}

}  // namespace dictation
