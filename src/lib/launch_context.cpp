/*
 * Looks for the autostart argument, skipping null entries and stopping at the first match.
 */
#include "lib/launch_context.h"

#include <cstring>

namespace lib {

LaunchContext scan_launch_arguments(int argc, const char* const* argv) {
  LaunchContext context;
  for (int i = 0; i < argc; ++i) {
    if (argv[i] != nullptr && std::strcmp(argv[i], "--autostart") == 0) {
      context.launched_from_autostart = true;
      break;
    }
  }
  return context;
}

}  // namespace lib
