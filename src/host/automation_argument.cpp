/*
 * Looks for an exact "--automation" after the program path; without MURMELO_TEST_HOOKS the answer
 * is a constant false.
 */
#include "host/automation_argument.h"

#include <cstring>

namespace host {

bool automation_requested([[maybe_unused]] int argc, [[maybe_unused]] const char* const* argv) {
#ifdef MURMELO_TEST_HOOKS
  for (int i = 1; i < argc; ++i) {
    if (argv[i] != nullptr && std::strcmp(argv[i], "--automation") == 0) return true;
  }
#endif
  return false;
}

}  // namespace host
