#pragma once
// The main process's own C allocator. A page message or its answer can be megabytes (a long
// transcript, the library's list, a voice note as a byte array), parsed into and written from JSON
// trees of many small blocks. glibc keeps much of what such a call freed: with its moving mapping
// threshold (see web_process_heap.h) later large blocks come from the heap and the free space at a
// heap's top stays resident, and freed blocks inside a heap stay resident until it is trimmed.
#include <cstddef>

namespace host {

// Messages and answers from this size on are followed by a heap release.
inline constexpr std::size_t kLargeBridgeBytes = 1 << 20;

// Fixes this process's mapping threshold at the size WebKit's processes get (web_process_heap.h), so
// large blocks go back to the system when freed and heaps trim their tops at the default threshold,
// unless the user set one in the environment (glibc has applied it already). Call first in main().
void keep_large_blocks_mapped_in_this_process();

// After a bridge call that moved `bytes` (its message or its answer, whichever is larger): from
// kLargeBridgeBytes on, the freed heap pages go back to the system once the event loop is idle, so
// the call's JSON trees are gone by then. Event-loop thread only.
void release_heap_after(std::size_t bytes);

}  // namespace host
