// murmelo: the desktop program. The window host comes with the desktop layer; until then the
// program checks that its data root can be used and ends.
#include <csignal>
#include <cstdio>

#include "lib/data_root.h"

int main() {
  std::signal(SIGPIPE, SIG_IGN);
  const auto data_root = lib::app_data_dir();
  if (!data_root) {
    std::fprintf(stderr, "%s\n", data_root.error().c_str());
    return 1;
  }
  std::printf("Murmelo %s: data in %s\n", MURMELO_VERSION, data_root->c_str());
  return 0;
}
