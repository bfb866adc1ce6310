/*
 * Finds the GPU for a whisper run and keeps what the last such run reported. The search needs the
 * whisper library first, then the GPU backend, then walks ggml's devices; the kept record is
 * separate state behind its own mutex.
 */
#include "transcription/gpu_device.h"

#include <filesystem>
#include <mutex>
#include <system_error>

#include "common/ggml_backends.h"
#include "common/process.h"
#include "transcription/whisper_library.h"

namespace transcription {

namespace {

constexpr const char* kGpuBackend = "vulkan";

std::mutex gpu_use_mutex;
GpuUse gpu_use;

// Loading starts the driver, which costs a few hundred milliseconds; a load that failed would fail
// the same way again, so its reason is kept.
common::Status load_gpu_backend() {
  static std::once_flag once;
  static common::Status loaded;
  std::call_once(once, [] {
    const auto folder = common::program_dir();
    loaded = folder ? common::load_ggml_backend(*folder, kGpuBackend) : common::fail(folder.error());
  });
  return loaded;
}

bool is_gpu(ggml_backend_dev_t device) {
  const auto type = whisper().ggml.backend_dev_type(device);
  return type == GGML_BACKEND_DEVICE_TYPE_GPU || type == GGML_BACKEND_DEVICE_TYPE_IGPU;
}

}  // namespace

common::Result<GpuDevice> find_gpu_device() {
  MU_CHECK(load_whisper());
  // Taken before the backend loads and held through the walk, so no other holder of this lock
  // comes between the device count and the look-ups.
  const auto lock = common::lock_ggml_registry();
  MU_CHECK(load_gpu_backend());
  for (std::size_t index = 0; index < whisper().ggml.backend_dev_count(); ++index) {
    const ggml_backend_dev_t device = whisper().ggml.backend_dev_get(index);
    if (is_gpu(device))
      return GpuDevice{whisper().ggml.backend_dev_name(device), whisper().ggml.backend_dev_description(device)};
  }
  return common::fail("the Vulkan driver sees no GPU");
}

bool gpu_backend_built() {
  const auto folder = common::program_dir();
  std::error_code error;
  // Looks only for the file and loads nothing; an unknown folder or a file system error gives
  // false, not an exception.
  return folder && std::filesystem::exists(*folder / common::ggml_backend_file(kGpuBackend), error);
}

GpuUse last_gpu_use() {
  std::lock_guard lock(gpu_use_mutex);
  return gpu_use;
}

void record_gpu_use(std::optional<GpuDevice> device) {
  std::lock_guard lock(gpu_use_mutex);
  // Tried is set even without a device, which tells a run that ended up on the CPU from no run at
  // all.
  gpu_use = GpuUse{true, std::move(device)};
}

}  // namespace transcription
