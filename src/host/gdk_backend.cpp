#include "host/gdk_backend.h"

namespace host {

namespace {

bool is_set(const char* value) { return value != nullptr && *value != '\0'; }

}  // namespace

std::optional<std::string> preferred_gdk_backends(const BackendEnvironment& environment) {
  if (is_set(environment.gdk_backend) || !is_set(environment.display)) return std::nullopt;
  // X11 first; should the X server not answer, GTK still starts on whatever else there is.
  return "x11,*";
}

}  // namespace host
