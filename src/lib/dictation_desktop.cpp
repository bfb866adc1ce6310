/*
 * Turns a monitor's physical frame into the HUD's logical position.
 */
#include "lib/dictation_desktop.h"

#include <cmath>

namespace lib {

LogicalPoint hud_position(const MonitorGeometry& monitor) {
  const double scale = monitor.scale > 0 ? monitor.scale : 1.0;
  // A 3840x2160 monitor at 0,0 with scale 2 gives x = (1920 - 280) / 2 = 820 and y = 1080 - 44 -
  // 80 = 956.
  const double x = monitor.x / scale + (monitor.width / scale - kHudWidth) / 2;
  const double y = monitor.y / scale + monitor.height / scale - kHudHeight - 80;
  // std::llround rounds halves away from zero.
  return {std::llround(x), std::llround(y)};
}

}  // namespace lib
