#pragma once
// The recorder's two flat entry points: plain functions with an object-free interface through which
// the command layer drives a capture. Errors go into the caller's buffer, cut to its length minus
// one byte and always NUL-terminated; nothing is written for a null buffer or a length of 0.
#include <cstddef>

extern "C" {

// Starts capturing into a new WAV file at `output_path` (NUL-terminated UTF-8). Returns the
// capture's handle, or null with the error in the buffer. `excluded_pid` is accepted for the
// interface's sake: the output device's monitor cannot leave a process out.
void* mu_system_audio_start(const char* output_path, int excluded_pid, char* error_buffer, std::size_t buffer_length);

// Stops the capture and gives up the handle, whatever the outcome. Returns false with the error in
// the buffer when the capture failed, or captured nothing while `keep_output` was asked for.
bool mu_system_audio_stop(void* handle, bool keep_output, char* error_buffer, std::size_t buffer_length);
}
