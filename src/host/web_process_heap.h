#pragma once
// How the C allocator of WebKit's processes handles large blocks. The web process paints each
// change of the page into a bitmap from malloc, up to the size of the window (3 MiB at the main
// window's size). glibc maps blocks that large at first, but after freeing one it raises its mapping
// threshold to that block's size and its trim threshold to twice that: from then on such bitmaps
// come from the heap, and up to two bitmaps' worth of freed heap stays resident while the program
// idles. A fixed mapping threshold keeps every large block mapped, so it goes back to the system
// when freed, and leaves the trim threshold at its default. The helper programs inherit it too:
// for them it only means that a large block is mapped afresh each time.
namespace host {

// The glibc setting (see mallopt(3)) and the value the program starts WebKit's processes with.
inline constexpr const char* kMmapThresholdVariable = "MALLOC_MMAP_THRESHOLD_";
inline constexpr const char* kWebProcessMmapThreshold = "1048576";

// Puts the setting into the environment that child processes inherit, unless the user set one.
// Call before any other thread starts: it changes the environment.
void keep_large_blocks_mapped_in_child_processes();

}  // namespace host
