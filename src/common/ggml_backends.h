#pragma once
// ggml's compute backends are loadable modules beside the programs: libggml-cpu-<variant>.so, one
// per instruction-set level, and libggml-<name>.so for the GPU backends. A process loads only those
// it uses, so one that runs on the CPU never starts a GPU driver.
//
// On its own include root, so the helper programs, which do not link the core, share it.
#include <expected>
#include <filesystem>
#include <mutex>
#include <string>

namespace common {

// ggml's backend registry grows without a lock of its own, and a backend may be loaded while another
// thread walks the devices (opening a model, say): every load of a backend, and every such walk,
// holds this lock.
std::unique_lock<std::mutex> lock_ggml_registry();

// Loads from `folder` the CPU variant that scores highest on this CPU (ggml's own choice), and no
// other backend; nothing when a CPU backend is loaded already. Not thread-safe: callers hold
// lock_ggml_registry().
std::expected<void, std::string> load_ggml_cpu_backend(const std::filesystem::path& folder);

// The file name of ggml's backend `name`: libggml-<name>.so.
std::string ggml_backend_file(const std::string& name);

// Loads ggml_backend_file(name) from `folder`. The error says why not: the file is not there, the
// library does not load (a missing system library), or the backend does not start.
std::expected<void, std::string> load_ggml_backend(const std::filesystem::path& folder, const std::string& name);

}  // namespace common
