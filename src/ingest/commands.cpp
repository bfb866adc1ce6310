#include "ingest/commands.h"

#include "ingest/ingest.h"
#include "lib/dispatcher.h"

namespace ingest {

namespace {

// Tests register their own limits and certificate; the program runs with the defaults.
IngestSettings settings_of(lib::App& app) {
  const auto registered = app.state().get<IngestSettings>();
  return registered ? *registered : IngestSettings{};
}

common::Result<common::Json> ingest_url_command(lib::Call& call) {
  MU_TRY(std::string job_id, call.args.string("jobId"));
  MU_TRY(std::string url, call.args.string("url"));
  MU_TRY(const IngestResult result,
         ingest_url(call.app, settings_of(call.app), ImportRequest{std::move(job_id), std::move(url)}));
  return to_json(result);
}

}  // namespace

void register_commands(lib::CommandTable& table) { table.add("ingest_url", lib::Mode::Async, ingest_url_command); }

}  // namespace ingest
