/*
 * Opens libpulse.so.0 and resolves the listed functions into one table for the whole process;
 * pulse() reads that table and relies on load_pulse() having succeeded.
 */
#include "sound_server/pulse.h"

namespace sound_server {

namespace {

common::Result<PulseApi> load_library() {
  PulseApi api;
  MU_TRY(api.library, common::SharedLibrary::open("libpulse.so.0"));
#define MU_PULSE_RESOLVE(name) MU_LIBRARY_RESOLVE(api, pa_, name)
  MU_PULSE_FUNCTIONS(MU_PULSE_RESOLVE)
#undef MU_PULSE_RESOLVE
  return api;
}

}  // namespace

common::Result<const PulseApi*> load_pulse() { return common::load_once<load_library>(); }

const PulseApi& pulse() { return *load_pulse().value(); }

}  // namespace sound_server
