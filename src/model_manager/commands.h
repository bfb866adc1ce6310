#pragma once
// The model commands of the page: list_models, download_model, cancel_model_download, delete_model.
#include "common/json.h"
#include "common/result.h"
#include "lib/app.h"
#include "model_manager/download.h"

namespace lib {
class CommandTable;
}

namespace model_manager {

common::Result<common::Json> list_models(DownloadState& state);
common::Status download_model(lib::App& app, DownloadState& state, const std::string& model);
common::Status cancel_model_download(DownloadState& state, const std::string& model);
common::Status delete_model(const std::string& model);

void register_commands(lib::CommandTable& table);

}  // namespace model_manager
