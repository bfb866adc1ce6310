/*
 * Loads ggml's shared library on demand and has it register compute backends from files in a
 * folder. Both loaders first fetch the same function table through load_ggml, then hand ggml a
 * path: the CPU loader finds it by scoring the variants in the folder, the other builds it from
 * the backend's name. The registry they change is guarded by a mutex that neither takes, so a
 * caller must hold the lock across the whole call.
 */
#include "common/ggml_backends.h"

#include <dlfcn.h>

#include <memory>
#include <system_error>

#include "common/shared_library.h"
#include <ggml-backend.h>

namespace common {

namespace fs = std::filesystem;

namespace {

// The ggml functions the backends' loading calls (ggml_<name>).
#define MU_GGML_BACKEND_FUNCTIONS(X) \
  X(backend_dev_by_type)             \
  X(backend_load)

// The pointers are usable only while the library stays mapped, so the two travel together. Fields
// and lookups are generated from one list, which keeps them in step.
struct GgmlApi {
  SharedLibrary library;
#define MU_GGML_BACKEND_FIELD(name) MU_LIBRARY_FUNCTION(ggml_, name)
  MU_GGML_BACKEND_FUNCTIONS(MU_GGML_BACKEND_FIELD)
#undef MU_GGML_BACKEND_FIELD
};

Result<GgmlApi> load_ggml_library(const fs::path& folder) {
  GgmlApi api;
  MU_TRY(api.library, SharedLibrary::open(folder / "libggml.so.0"));
#define MU_GGML_BACKEND_RESOLVE(name) MU_LIBRARY_RESOLVE(api, ggml_, name)
  MU_GGML_BACKEND_FUNCTIONS(MU_GGML_BACKEND_RESOLVE)
#undef MU_GGML_BACKEND_RESOLVE
  return api;
}

// ggml itself, from the folder of the first call (the program's own, where its backends are too).
Result<const GgmlApi*> load_ggml(const fs::path& folder) { return load_once<load_ggml_library>(folder); }

// unique_ptr skips its deleter for a null handle, so a failed dlopen never leads to a dlclose.
struct LibraryClose {
  void operator()(void* library) const { dlclose(library); }
};
using Library = std::unique_ptr<void, LibraryClose>;

// Not recursive: taking it inside the loaders would deadlock a caller that already holds it, as it
// must.
std::mutex ggml_registry_mutex;

std::string no_cpu_backend(const fs::path& folder) {
  return "no CPU backend for whisper.cpp in " + folder.string() + " (libggml-cpu-*.so missing)";
}

// The dash after "cpu" matters: "libggml-cpu-x.so" passes, while the plain "libggml-cpu.so" does
// not and is left to the fallback in best_cpu_variant.
bool is_cpu_variant(const fs::path& file) {
  const std::string name = file.filename().string();
  return name.starts_with("libggml-cpu-") && name.ends_with(".so");
}

// The variant's own answer to whether, and how well, it runs on this CPU; 0 when it cannot.
int score_of(const fs::path& file) {
  // RTLD_NOW makes a variant with unresolved symbols fail here, where it simply scores 0. The
  // handle is released on return, so probing does not itself keep a variant loaded.
  const Library library(dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL));
  if (!library) return 0;
  const auto score = reinterpret_cast<int (*)()>(dlsym(library.get(), "ggml_backend_score"));
  return score != nullptr ? score() : 0;
}

std::expected<fs::path, std::string> best_cpu_variant(const fs::path& folder) {
  std::error_code error;
  if (!fs::exists(folder, error)) return std::unexpected(no_cpu_backend(folder));
  fs::directory_iterator entries(folder, fs::directory_options::skip_permission_denied, error);
  if (error) return std::unexpected("whisper.cpp backends in " + folder.string() + ": " + error.message());
  fs::path best;
  int best_score = 0;
  for (const auto& entry : entries) {
    if (!entry.is_regular_file(error) || !is_cpu_variant(entry.path())) continue;
    // Strictly greater, starting from 0: scores of 0, 3, 3 keep the first 3, and a variant scoring
    // 0 is never picked. Which of two equals comes first depends on the directory's order.
    if (const int score = score_of(entry.path()); score > best_score) {
      best = entry.path();
      best_score = score;
    }
  }
  if (best_score == 0) {
    // A build without variants has the one libggml-cpu.so.
    if (fs::exists(folder / "libggml-cpu.so", error)) return folder / "libggml-cpu.so";
    return std::unexpected(no_cpu_backend(folder));
  }
  return best;
}

}  // namespace

std::unique_lock<std::mutex> lock_ggml_registry() { return std::unique_lock(ggml_registry_mutex); }

std::string ggml_backend_file(const std::string& name) { return "libggml-" + name + ".so"; }

std::expected<void, std::string> load_ggml_cpu_backend(const fs::path& folder) {
  MU_TRY(const GgmlApi* ggml, load_ggml(folder));
  // A CPU device already in the registry ends the call, so a repeat neither probes the folder
  // again nor adds a second variant.
  if (ggml->backend_dev_by_type(GGML_BACKEND_DEVICE_TYPE_CPU) != nullptr) return {};
  const auto variant = best_cpu_variant(folder);
  if (!variant) return std::unexpected(variant.error());
  // A successful load is not enough: a CPU device must also show up in the registry.
  if (ggml->backend_load(variant->c_str()) == nullptr ||
      ggml->backend_dev_by_type(GGML_BACKEND_DEVICE_TYPE_CPU) == nullptr) {
    return std::unexpected(no_cpu_backend(folder));
  }
  return {};
}

std::expected<void, std::string> load_ggml_backend(const fs::path& folder, const std::string& name) {
  MU_TRY(const GgmlApi* ggml, load_ggml(folder));
  const fs::path file = folder / ggml_backend_file(name);
  std::error_code error;
  if (!fs::exists(file, error)) return std::unexpected(file.filename().string() + " is not in " + folder.string());
  // Tried first on its own for dlopen's reason, which ggml does not pass on.
  if (const Library library(dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL)); !library) {
    // Read before another dl call can replace the message; the empty handle makes none when
    // destroyed.
    return std::unexpected(std::string(dlerror()));
  }
  // The trial handle is closed by now, so ggml opens the file through its own load.
  if (ggml->backend_load(file.c_str()) == nullptr) return std::unexpected("the " + name + " backend did not start");
  return {};
}

}  // namespace common
