#pragma once
// File helpers shared by every module.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace common {

namespace fs = std::filesystem;

// Writes `bytes` to a unique temporary file beside `path` and renames it over `path`, so a failed
// write never leaves a half file under the final name. Errors are the system's text.
Status write_file_atomic(const fs::path& path, std::string_view bytes);

// Creates `path` exclusively (O_CREAT|O_EXCL) and writes `bytes`. Returns false in `exists` when
// the name was free; the caller tries another name when it was taken.
Status create_new_file(const fs::path& path, std::string_view bytes, bool& existed);

// A temporary name in the folder of `final_path`: "<stem>.<unique>.tmp<extension>" so tools that
// pick a format by extension still see the final one.
fs::path unique_temp_sibling(const fs::path& final_path);

// Reads a whole file.
Result<std::string> read_file(const fs::path& path);

// Creates a folder with all missing parents (0777 before the umask); an existing folder is fine.
Status create_dirs(const fs::path& path);

// A regular file of more than zero bytes (following symbolic links).
bool has_nonempty_file(const fs::path& path);

// The first of "<stem><suffix><ext>" with suffix "", "-1" ... "-31" that `try_name` accepts.
// `try_name` returns true when it took the name, false when the name was taken, or an error.
// Fails with `exhausted_text` when all 32 names are taken.
Result<fs::path> first_free_name(const fs::path& folder, std::string_view stem, std::string_view ext,
                                 const std::function<Result<bool>(const fs::path&)>& try_name,
                                 std::string_view exhausted_text);

}  // namespace common
