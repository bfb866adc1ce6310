#pragma once
// The export's libraries, each loaded on its first use rather than at the program's start: libHaru
// for PDF, minizip for writing bundles and OpenSSL's libcrypto for their SHA-256.
#include <hpdf.h>

#include <openssl/evp.h>

#include "common/result.h"
#include "common/shared_library.h"
#include <minizip/zip.h>

namespace exporter {

// The libHaru functions the PDF export calls (HPDF_<name>).
#define MU_HPDF_FUNCTIONS(X) \
  X(New)                     \
  X(Free)                    \
  X(AddPage)                 \
  X(GetFont)                 \
  X(GetStreamSize)           \
  X(LoadTTFontFromFile)      \
  X(Page_BeginText)          \
  X(Page_EndText)            \
  X(Page_SetFontAndSize)     \
  X(Page_SetHeight)          \
  X(Page_SetRGBFill)         \
  X(Page_SetWidth)           \
  X(Page_TextOut)            \
  X(ReadFromStream)          \
  X(ResetStream)             \
  X(SaveToStream)            \
  X(SetCompressionMode)      \
  X(SetCurrentEncoder)       \
  X(SetInfoAttr)             \
  X(UseUTFEncodings)

// The minizip functions the bundles call, by their full names.
#define MU_MINIZIP_FUNCTIONS(X) \
  X(zipClose)                   \
  X(zipCloseFileInZip)          \
  X(zipOpen64)                  \
  X(zipOpenNewFileInZip4_64)    \
  X(zipWriteInFileInZip)

// The libcrypto functions the media hash calls (EVP_<name>).
#define MU_CRYPTO_FUNCTIONS(X) \
  X(MD_CTX_new)                \
  X(MD_CTX_free)               \
  X(DigestInit_ex)             \
  X(DigestUpdate)              \
  X(DigestFinal_ex)            \
  X(sha256)

struct HpdfApi {
  common::SharedLibrary library;
#define MU_HPDF_FIELD(name) MU_LIBRARY_FUNCTION(HPDF_, name)
  MU_HPDF_FUNCTIONS(MU_HPDF_FIELD)
#undef MU_HPDF_FIELD
};

struct MinizipApi {
  common::SharedLibrary library;
#define MU_MINIZIP_FIELD(name) MU_LIBRARY_FUNCTION(, name)
  MU_MINIZIP_FUNCTIONS(MU_MINIZIP_FIELD)
#undef MU_MINIZIP_FIELD
};

struct CryptoApi {
  common::SharedLibrary library;
#define MU_CRYPTO_FIELD(name) MU_LIBRARY_FUNCTION(EVP_, name)
  MU_CRYPTO_FUNCTIONS(MU_CRYPTO_FIELD)
#undef MU_CRYPTO_FIELD
};

// Each loads its library on the first call (from any thread); later calls give the same table, or
// the same error.
common::Result<const HpdfApi*> load_hpdf();
common::Result<const MinizipApi*> load_minizip();
common::Result<const CryptoApi*> load_crypto();

// The tables, for code that runs only after its load_...() succeeded.
const HpdfApi& hpdf();
const MinizipApi& minizip();

}  // namespace exporter
