/*
 * Sends HUD states to the windows as JSON events and shows or hides the HUD through the desktop
 * object. push raises a shared generation counter, which an error's hide timer compares with the
 * value it remembered, so a later push cancels the hiding.
 */
#include "dictation/hud.h"

#include <thread>

#include "common/log.h"
#include "lib/runtime.h"

namespace dictation {

namespace {

const char* kind_name(HudState::Kind kind) {
  switch (kind) {
    case HudState::Kind::Hidden: return "hidden";
    case HudState::Kind::Recording: return "recording";
    case HudState::Kind::Transcribing: return "transcribing";
    case HudState::Kind::Done: return "done";
    case HudState::Kind::Error: return "error";
  }
  return "hidden";
}

}  // namespace

common::Json hud_state_json(const HudState& state) {
  common::Json json = common::Json::object();
  json["kind"] = kind_name(state.kind);
  if (state.kind == HudState::Kind::Done) json["preview"] = state.text;
  if (state.kind == HudState::Kind::Error) json["message"] = state.text;
  return json;
}

Hud::Hud(lib::App& app, std::shared_ptr<lib::DictationDesktop> desktop, std::chrono::milliseconds error_hide_delay)
    : app_(app), desktop_(std::move(desktop)), error_hide_delay_(error_hide_delay) {}

common::Status Hud::show() { return desktop_->show_hud(); }

void Hud::hide() { desktop_->hide_hud(); }

common::Status Hud::push(const HudState& state) {
  generation_->fetch_add(1);
  app_.emit("dictation:state", hud_state_json(state));
  return {};
}

void Hud::show_error_and_hide(const std::string& message) {
  (void)show();
  (void)push(HudState::error(message));
  // Read after this error's own push: if that push made the counter 7, the timer acts only while
  // it is still 7.
  const std::uint64_t generation = generation_->load();
  // Owns what it touches but the application, whose runtime waits for its tasks before it goes.
  auto hide_if_still = [&app = app_, desktop = desktop_, counter = generation_, generation] {
    if (counter->load() != generation) return;
    // Emitted directly instead of through push, so the counter stays as it is.
    app.emit("dictation:state", hud_state_json(HudState::hidden()));
    desktop->hide_hud();
  };
  auto timer = [hide_if_still, delay = error_hide_delay_] {
    // Blocks the thread that runs the task for the whole delay, which is why the caller hands it
    // to the runtime.
    std::this_thread::sleep_for(delay);
    hide_if_still();
  };
  if (auto started = app_.runtime().spawn(timer); !started) {
    common::log("dictation/native", "no thread for the HUD's hide timer, hiding at once: " + started.error());
    hide_if_still();
  }
}

}  // namespace dictation
