/*
 * Opens the PDF, zip and crypto libraries at run time and looks up the functions the exporters
 * use. Each load function goes through load_once and reports failure as a Result; hpdf() and
 * minizip() give the bare table to code that runs after a successful load.
 */
#include "exporter/libraries.h"

namespace exporter {

namespace {

using common::Result;
using common::SharedLibrary;

Result<HpdfApi> load_hpdf_library() {
  HpdfApi api;
  // The handle is stored in the same object as the functions found through it, so they travel
  // together.
  MU_TRY(api.library, SharedLibrary::open("libhpdf-2.3.0.so"));
#define MU_HPDF_RESOLVE(name) MU_LIBRARY_RESOLVE(api, HPDF_, name)
  MU_HPDF_FUNCTIONS(MU_HPDF_RESOLVE)
#undef MU_HPDF_RESOLVE
  return api;
}

Result<MinizipApi> load_minizip_library() {
  MinizipApi api;
  MU_TRY(api.library, SharedLibrary::open("libminizip.so.1"));
// The prefix argument is empty because the listed names are already complete.
#define MU_MINIZIP_RESOLVE(name) MU_LIBRARY_RESOLVE(api, , name)
  MU_MINIZIP_FUNCTIONS(MU_MINIZIP_RESOLVE)
#undef MU_MINIZIP_RESOLVE
  return api;
}

Result<CryptoApi> load_crypto_library() {
  CryptoApi api;
  MU_TRY(api.library, SharedLibrary::open("libcrypto.so.3"));
#define MU_CRYPTO_RESOLVE(name) MU_LIBRARY_RESOLVE(api, EVP_, name)
  MU_CRYPTO_FUNCTIONS(MU_CRYPTO_RESOLVE)
#undef MU_CRYPTO_RESOLVE
  return api;
}

}  // namespace

Result<const HpdfApi*> load_hpdf() { return common::load_once<load_hpdf_library>(); }
Result<const MinizipApi*> load_minizip() { return common::load_once<load_minizip_library>(); }
Result<const CryptoApi*> load_crypto() { return common::load_once<load_crypto_library>(); }

// Has no way to report an error, so call load_hpdf first and handle its failure there.
const HpdfApi& hpdf() { return *load_hpdf().value(); }
const MinizipApi& minizip() { return *load_minizip().value(); }

}  // namespace exporter
