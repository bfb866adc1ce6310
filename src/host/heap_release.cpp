/*
 * Pins glibc's mapping threshold for this process and trims its heap from an idle callback after
 * large bridge calls.
 */
#include "host/heap_release.h"

#include <glib.h>
#include <malloc.h>

#include <cstdlib>

#include "host/web_process_heap.h"

namespace host {

void keep_large_blocks_mapped_in_this_process() {
  if (std::getenv(kMmapThresholdVariable) != nullptr) return;
  mallopt(M_MMAP_THRESHOLD, std::atoi(kWebProcessMmapThreshold));
}

void release_heap_after(std::size_t bytes) {
  static bool pending = false;
  if (bytes < kLargeBridgeBytes || pending) return;
  pending = true;
  g_idle_add(
      [](gpointer) -> gboolean {
        // Large calls made before this runs share one trim; clearing the flag lets later ones
        // schedule another.
        pending = false;
        malloc_trim(0);
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

}  // namespace host
