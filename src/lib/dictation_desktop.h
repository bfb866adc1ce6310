#pragma once
// What dictation needs of the desktop: the HUD window and the clipboard. The GTK host implements it;
// tests use a fake. Every method may be called from any thread: the host runs the GTK work on the
// event loop and waits for it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/result.h"

namespace lib {

// The label of dictation's HUD window; its page is "index.html#hud".
inline constexpr const char* kHudWindowLabel = "murmelo-dictation-hud";
inline constexpr int kHudWidth = 280;
inline constexpr int kHudHeight = 44;

// A monitor's frame in physical pixels and its scale factor.
struct MonitorGeometry {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  double scale = 1.0;
};

struct LogicalPoint {
  std::int64_t x = 0;
  std::int64_t y = 0;
  bool operator==(const LogicalPoint&) const = default;
};

// Where the HUD goes on `monitor`, in logical points: centred horizontally, its bottom edge 80
// points above the monitor's bottom; halves round away from zero.
LogicalPoint hud_position(const MonitorGeometry& monitor);

class DictationDesktop {
 public:
  virtual ~DictationDesktop() = default;

  // Creates the HUD window once (hidden), places it on the primary monitor (else the last one),
  // keeps it unfocusable on every workspace and shows it. Errors: "create hud: ...", "show hud: ...".
  virtual common::Status show_hud() = 0;
  // Hides the HUD window if it exists; never fails.
  virtual void hide_hud() = 0;
  // Puts `text` on the system clipboard as plain text.
  virtual common::Status write_clipboard_text(const std::string& text) = 0;
};

// The managed handle of the desktop (managed state is looked up by type).
struct DictationDesktopHandle {
  std::shared_ptr<DictationDesktop> desktop;
};

}  // namespace lib
