#pragma once
// The HUD's states and the four routines the rest of dictation shows, updates and hides it with.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "common/json.h"
#include "common/result.h"
#include "lib/app.h"
#include "lib/dictation_desktop.h"

namespace dictation {

struct HudState {
  enum class Kind { Hidden, Recording, Transcribing, Done, Error };
  Kind kind = Kind::Hidden;
  std::string text;  // the preview of Done, the message of Error

  static HudState hidden() { return {Kind::Hidden, {}}; }
  static HudState recording() { return {Kind::Recording, {}}; }
  static HudState transcribing() { return {Kind::Transcribing, {}}; }
  static HudState done(std::string preview) { return {Kind::Done, std::move(preview)}; }
  static HudState error(std::string message) { return {Kind::Error, std::move(message)}; }
};

// {"kind":"done","preview":"..."} and so on: `kind` first, at most one more key.
common::Json hud_state_json(const HudState& state);

inline constexpr std::chrono::milliseconds kErrorHideDelay{1800};

class Hud {
 public:
  Hud(lib::App& app, std::shared_ptr<lib::DictationDesktop> desktop,
      std::chrono::milliseconds error_hide_delay = kErrorHideDelay);

  // Creates the window on first use, places and shows it.
  common::Status show();
  void hide();
  // Sends "dictation:state" to every window; does not show the window.
  common::Status push(const HudState& state);
  // Shows `message` as an error and hides the HUD after the delay, unless another state was pushed
  // in between: an old error's timer never hides a newer take's HUD.
  void show_error_and_hide(const std::string& message);

 private:
  lib::App& app_;
  std::shared_ptr<lib::DictationDesktop> desktop_;
  std::chrono::milliseconds error_hide_delay_;
  // Counts pushed states; shared with the error timers, which may outlive a push or two.
  std::shared_ptr<std::atomic<std::uint64_t>> generation_ = std::make_shared<std::atomic<std::uint64_t>>(0);
};

}  // namespace dictation
