#pragma once
// Downloading model files from the model hub, with progress events and cancellation.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "common/http_stream.h"
#include "common/json.h"
#include "common/result.h"
#include "lib/app.h"
#include "model_manager/catalogue.h"

namespace model_manager {

// The cancel flag of every running download, by model id: one download per model at a time; and
// where downloads come from.
struct DownloadState {
  explicit DownloadState(HubSettings hub_settings = {}) : hub(std::move(hub_settings)) {}

  const HubSettings hub;
  std::mutex mutex;
  std::unordered_map<std::string, std::shared_ptr<std::atomic<bool>>> downloads;
};

// Progress events are sent after more than this many bytes since the last one.
inline constexpr std::uint64_t kProgressStep = common::kDownloadProgressStep;

common::Json progress_payload(const std::string& model, std::uint64_t downloaded, std::uint64_t total, bool done,
                              bool cancelled);
void emit_progress(lib::App& app, const std::string& model, std::uint64_t downloaded, std::uint64_t total, bool done,
                   bool cancelled = false);

common::Status do_download_whisper(lib::App& app, const HubSettings& hub, ModelSize size,
                                   const std::atomic<bool>& cancel);
common::Status do_download_parakeet(lib::App& app, const HubSettings& hub, ParakeetVariant variant,
                                    const std::atomic<bool>& cancel);

}  // namespace model_manager
