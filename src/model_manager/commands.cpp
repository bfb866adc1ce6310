/*
 * Lists, downloads, cancels and deletes speech models, and registers these actions as commands.
 * The shared state is `downloads`, a map from model id to cancel flag guarded by the state's
 * mutex; an entry in it is what "downloading" means. download_model adds the entry, transfers
 * without holding the lock and removes the entry at the end, while cancel_model_download merely
 * sets the flag that the transfer was given. Whether a model is present is read from disk at each
 * listing.
 */
#include "model_manager/commands.h"

#include <sys/stat.h>

#include <exception>
#include <filesystem>

#include "common/files.h"
#include "common/os_error.h"
#include "common/unicode.h"
#include "lib/dispatcher.h"
#include "model_manager/paths.h"

namespace model_manager {

namespace fs = std::filesystem;
using common::fail;
using common::Json;
using common::Result;
using common::Status;

namespace {

std::string unknown_model_text(const std::string& model) { return "Unknown model: " + common::excerpt(model); }

// A missing file is a normal answer, with "downloaded" false and "sizeBytes" null rather than 0.
Result<Json> whisper_status(ModelSize size) {
  MU_TRY(const fs::path path, path_for(size));
  std::uint64_t size_bytes = 0;
  const bool present = common::is_regular_file(path, &size_bytes);
  Json row = Json::object();
  row["downloaded"] = present;
  row["sizeBytes"] = present ? Json(size_bytes) : Json(nullptr);
  return row;
}

// The size is summed only for a complete model, so a partly filled folder reports null and not a
// misleading partial total.
Result<Json> parakeet_status(ParakeetVariant variant) {
  MU_TRY(const fs::path folder, parakeet_dir_for(variant));
  MU_TRY(const bool complete, is_parakeet_downloaded(variant));
  Json row = Json::object();
  row["downloaded"] = complete;
  row["sizeBytes"] = nullptr;
  if (complete) {
    std::uint64_t total = 0;
    for (const ParakeetModelFile& file : parakeet_files(variant)) {
      struct stat info {};
      // A file can vanish between the completeness check and this call; that is reported as an
      // error instead of a total that is too small.
      if (::stat((folder / file.relative_path).c_str(), &info) != 0) return fail(common::os_error_text(errno));
      total += static_cast<std::uint64_t>(info.st_size);
    }
    row["sizeBytes"] = total;
  }
  return row;
}

// Absence counts as success, so deleting twice is fine. lstat looks at a link itself, so a
// dangling link is still found and removed, and a link's target stays untouched.
Status remove_file_if_present(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return {};
  std::error_code error;
  fs::remove(path, error);
  if (error) return fail(common::os_error_text(error));
  return {};
}

Status remove_folder_if_present(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return {};
  std::error_code error;
  // Removes everything in the folder, including files that parakeet_files does not name.
  fs::remove_all(path, error);
  if (error) return fail(common::os_error_text(error));
  return {};
}

}  // namespace

Result<Json> list_models(DownloadState& state) {
  // Held for the whole listing so that all rows show the same moment of `downloads`. Starting or
  // cancelling a download waits until the disk lookups are done.
  std::lock_guard lock(state.mutex);
  Json rows = Json::array();
  for (const std::string_view id : kModelIds) {
    Json found;
    if (const auto size = model_size_from_str(id)) {
      // A failure for one model ends the listing with that error; no partial list is returned.
      MU_TRY(found, whisper_status(*size));
    } else {
      // The dereference relies on each id in kModelIds being known to one of the two parsers. An
      // id added to that table alone would dereference an empty optional here.
      MU_TRY(found, parakeet_status(*parakeet_variant_from_str(id)));
    }
    Json row = Json::object();
    row["model"] = std::string(id);
    row["downloaded"] = found["downloaded"];
    row["sizeBytes"] = found["sizeBytes"];
    row["downloading"] = state.downloads.contains(std::string(id));
    rows.push_back(std::move(row));
  }
  return rows;
}

Status download_model(lib::App& app, DownloadState& state, const std::string& model) {
  const auto size = model_size_from_str(model);
  const auto variant = parakeet_variant_from_str(model);
  // Unknown and unavailable models are refused before anything is registered, so these early
  // returns leave no entry to clean up.
  if (!size && !variant) return fail(unknown_model_text(model));
  if (variant) {
    if (auto unavailable = parakeet_unavailable_text(*variant)) return fail(std::move(*unavailable));
  }
  // Shared between the map and this function, so the reference passed to the transfer stays valid
  // whatever happens to the map entry.
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  {
    std::lock_guard lock(state.mutex);
    // emplace leaves an existing entry alone, so a second request for the same id fails without
    // disturbing the first one's flag. Checking and inserting under one lock lets just one of two
    // simultaneous requests through. Different models can download side by side.
    if (!state.downloads.emplace(model, cancel).second) return fail("Already downloading");
  }
  // The command already runs on a thread of its own, so the download streams right here.
  Status outcome;
  // The lock is free during the transfer, otherwise a cancel could not get in. A standard
  // exception is turned into an outcome so that the erase below still runs; without that the id
  // would keep answering "Already downloading".
  try {
    outcome = size ? do_download_whisper(app, state.hub, *size, *cancel)
                   : do_download_parakeet(app, state.hub, *variant, *cancel);
  } catch (const std::exception& error) {
    outcome = fail(std::string("download failed: ") + error.what());
  }
  {
    std::lock_guard lock(state.mutex);
    state.downloads.erase(model);
  }
  return outcome;
}

// Returns once the flag is set, without waiting for the transfer to stop. Until download_model
// erases its entry, the model is still listed as downloading and cannot be started again.
Status cancel_model_download(DownloadState& state, const std::string& model) {
  std::lock_guard lock(state.mutex);
  const auto found = state.downloads.find(model);
  if (found == state.downloads.end()) return fail("Not downloading: " + common::excerpt(model));
  found->second->store(true, std::memory_order_seq_cst);
  return {};
}

// Does not ask parakeet_unavailable_text, so the folder of a model that download_model refuses can
// still be removed.
Status delete_model(const std::string& model) {
  if (const auto size = model_size_from_str(model)) {
    MU_TRY(const fs::path path, path_for(*size));
    return remove_file_if_present(path);
  }
  if (const auto variant = parakeet_variant_from_str(model)) {
    MU_TRY(const fs::path folder, parakeet_dir_for(*variant));
    return remove_folder_if_present(folder);
  }
  return fail(unknown_model_text(model));
}

namespace {

// A command that succeeds with nothing to report answers JSON null.
Result<Json> null_or_error(const Status& status) {
  if (!status) return fail(status.error());
  return nullptr;
}

}  // namespace

// The first three handlers must get the same managed DownloadState, or a cancel would not find the
// entry its download made. download_model is Async because it blocks for the length of the
// transfer.
void register_commands(lib::CommandTable& table) {
  table.add("list_models", lib::Mode::Sync, [](lib::Call& call) -> Result<Json> {
    MU_TRY(auto state, call.managed<DownloadState>("state"));
    return list_models(*state);
  });
  table.add("download_model", lib::Mode::Async, [](lib::Call& call) -> Result<Json> {
    MU_TRY(auto state, call.managed<DownloadState>("state"));
    MU_TRY(const std::string model, call.args.string("model"));
    return null_or_error(download_model(call.app, *state, model));
  });
  table.add("cancel_model_download", lib::Mode::Sync, [](lib::Call& call) -> Result<Json> {
    MU_TRY(auto state, call.managed<DownloadState>("state"));
    MU_TRY(const std::string model, call.args.string("model"));
    return null_or_error(cancel_model_download(*state, model));
  });
  table.add("delete_model", lib::Mode::Sync, [](lib::Call& call) -> Result<Json> {
    MU_TRY(const std::string model, call.args.string("model"));
    return null_or_error(delete_model(model));
  });
}

}  // namespace model_manager
