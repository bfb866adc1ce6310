#pragma once
// The GPU a whisper run opens on: ggml's Vulkan backend, loaded from the program's folder the first
// time a run asks for the GPU, and the device whisper.cpp takes first. Runs on the CPU never load it.
#include <optional>
#include <string>

#include "common/result.h"

namespace transcription {

struct GpuDevice {
  std::string name;         // ggml's name, such as "Vulkan0"
  std::string description;  // the driver's, such as "AMD Radeon RX 6600 (RADV NAVI23)"
};

// The device whisper.cpp opens with `gpu_device` 0: the first GPU or integrated GPU among the loaded
// backends. The GPU backend is loaded once per process (a failed load is not tried again); the error
// says why there is no device: the backend is not in this build, does not load or start, or sees none.
common::Result<GpuDevice> find_gpu_device();

// Whether this build ships the GPU backend beside the program.
bool gpu_backend_built();

// What the last run that asked for the GPU found, for the settings' hint.
struct GpuUse {
  bool tried = false;               // no run has asked for the GPU yet
  std::optional<GpuDevice> device;  // the device it ran on; none when it found none or could not use it
};
GpuUse last_gpu_use();
void record_gpu_use(std::optional<GpuDevice> device);

}  // namespace transcription
