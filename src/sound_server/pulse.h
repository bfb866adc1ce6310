#pragma once
// PulseAudio's client library, loaded when the first connection opens rather than at start.
#include "common/result.h"
#include "common/shared_library.h"
#include <pulse/pulseaudio.h>

namespace sound_server {

// The libpulse functions the program calls (pa_<name>).
#define MU_PULSE_FUNCTIONS(X)        \
  X(channel_map_init_mono)           \
  X(context_connect)                 \
  X(context_disconnect)              \
  X(context_errno)                   \
  X(context_get_server_info)         \
  X(context_get_sink_info_by_name)   \
  X(context_get_source_info_by_name) \
  X(context_get_state)               \
  X(context_new)                     \
  X(context_rttime_new)              \
  X(context_set_state_callback)      \
  X(context_unref)                   \
  X(operation_cancel)                \
  X(operation_get_state)             \
  X(operation_set_state_callback)    \
  X(operation_unref)                 \
  X(rtclock_now)                     \
  X(sample_spec_valid)               \
  X(stream_connect_record)           \
  X(stream_disconnect)               \
  X(stream_drop)                     \
  X(stream_get_state)                \
  X(stream_new)                      \
  X(stream_peek)                     \
  X(stream_readable_size)            \
  X(stream_set_read_callback)        \
  X(stream_set_state_callback)       \
  X(stream_unref)                    \
  X(strerror)                        \
  X(threaded_mainloop_free)          \
  X(threaded_mainloop_get_api)       \
  X(threaded_mainloop_lock)          \
  X(threaded_mainloop_new)           \
  X(threaded_mainloop_signal)        \
  X(threaded_mainloop_start)         \
  X(threaded_mainloop_stop)          \
  X(threaded_mainloop_unlock)        \
  X(threaded_mainloop_wait)          \
  X(usec_to_bytes)

struct PulseApi {
  common::SharedLibrary library;
#define MU_PULSE_FIELD(name) MU_LIBRARY_FUNCTION(pa_, name)
  MU_PULSE_FUNCTIONS(MU_PULSE_FIELD)
#undef MU_PULSE_FIELD
};

// libpulse, loaded on the first call (from any thread); later calls give the same table, or the
// same error.
common::Result<const PulseApi*> load_pulse();

// The table, for code that runs on an opened Connection (opening one loads the library).
const PulseApi& pulse();

}  // namespace sound_server
