#pragma once
#include <string>
#include <system_error>

namespace common {

// The system's own text for an OS error number, as the standard I/O error text gives it:
// "No such file or directory (os error 2)".
std::string os_error_text(int error_number);

// The same for a std::error_code from the filesystem library (system category);
// other categories give their own message.
std::string os_error_text(const std::error_code& error);

}  // namespace common
