/*
 * Loads the tuning values through the cache folder, passes on any error, and puts a
 * ClassicalDiarizer built from them behind the Diarizer interface.
 */
#include "diarizer.h"

#include "classical_diarizer.h"
#include "parameters.h"

namespace speaker_helper {

common::Result<std::unique_ptr<Diarizer>> create_diarizer(const DiarizerConfig& config) {
  MU_TRY(const DiarizerParameters parameters,
         load_parameters(ParameterSource{config.model_cache, config.hub_endpoint, config.repository}));
  return std::make_unique<ClassicalDiarizer>(parameters);
}

}  // namespace speaker_helper
