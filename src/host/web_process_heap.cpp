#include "host/web_process_heap.h"

#include <cstdlib>

namespace host {

void keep_large_blocks_mapped_in_child_processes() {
  // glibc reads it once, when a process starts: this process sets its own with mallopt
  // (heap_release.h).
  setenv(kMmapThresholdVariable, kWebProcessMmapThreshold, /*overwrite=*/0);
}

}  // namespace host
