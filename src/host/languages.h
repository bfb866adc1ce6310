#pragma once
// The languages the page sees (navigator.languages), from the process locale.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace host {

using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// LANGUAGE (a colon list) when the locale is not "C"/"POSIX"; else the first set of LC_ALL,
// LC_MESSAGES, LANG. "de_DE.UTF-8@euro" becomes "de-DE"; "C", "POSIX" or nothing set mean English.
std::vector<std::string> preferred_languages(const EnvLookup& env);
std::vector<std::string> preferred_languages_from_environment();

}  // namespace host
