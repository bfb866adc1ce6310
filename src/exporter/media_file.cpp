/*
 * Gives the SHA-256 and the size of a media file. For the hash, chunks pass from an open
 * descriptor through one reused buffer into a libcrypto context, using the function table that
 * load_crypto() hands out, and the digest leaves as text. Hash failures come back as an error with
 * one common prefix, while a size that cannot be read is just an absent value.
 */
#include "exporter/media_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <memory>

#include "common/files.h"
#include "common/os_error.h"
#include "exporter/libraries.h"

namespace exporter {

namespace {

constexpr std::size_t kChunkBytes = 1 << 20;

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(CryptoApi::MD_CTX_free)>;

// The high four bits of a byte come first, so 0x0a gives "0a" and a 32-byte digest gives 64
// digits.
std::string hex(const unsigned char* bytes, unsigned int length) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0f];
  }
  return text;
}

common::Result<std::string> failure(const std::string& cause) {
  return common::fail("read source file for sha256: " + cause);
}

}  // namespace

common::Result<std::string> compute_sha256_hex(const std::filesystem::path& path) {
  // Opened before libcrypto is loaded, so a missing file is reported as such even where the
  // library cannot be loaded either.
  const common::Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.fd < 0) return failure(common::os_error_text(errno));
  const auto loaded = load_crypto();
  if (!loaded) return failure(loaded.error());
  const CryptoApi& crypto = **loaded;
  DigestContext context(crypto.MD_CTX_new(), crypto.MD_CTX_free);
  if (!context || crypto.DigestInit_ex(context.get(), crypto.sha256(), nullptr) != 1) {
    return failure("no SHA-256 digest");
  }
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[kChunkBytes]);
  for (;;) {
    const ssize_t got = ::read(file.fd, buffer.get(), kChunkBytes);
    // A signal can interrupt the read before any byte has arrived; the same read is then tried
    // again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return failure(common::os_error_text(errno));
    if (got == 0) break;
    crypto.DigestUpdate(context.get(), buffer.get(), static_cast<std::size_t>(got));
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (crypto.DigestFinal_ex(context.get(), digest.data(), &length) != 1) return failure("SHA-256 failed");
  return hex(digest.data(), length);
}

std::optional<std::uint64_t> read_file_metadata(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

}  // namespace exporter
