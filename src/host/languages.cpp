/*
 * Builds the page's language list from locale variables. The first non-empty of LC_ALL,
 * LC_MESSAGES and LANG decides whether a language is set at all; LANGUAGE then supplies the
 * ordered list, with that locale as the fallback. Variables are read through a lookup function,
 * which the last function binds to getenv.
 */
#include "host/languages.h"

#include <cctype>
#include <cstdlib>

namespace host {

namespace {

// An empty variable counts as unset, so the search moves on to the next one.
std::optional<std::string> non_empty(const EnvLookup& env, const char* name) {
  auto value = env(name);
  if (value && value->empty()) return std::nullopt;
  return value;
}

// "de_DE.UTF-8@euro" -> "de-DE"; "" for a locale that names no language.
std::string language_tag(std::string locale) {
  // Cut before the comparison, so "C.UTF-8" also counts as "C".
  if (const auto cut = locale.find_first_of(".@"); cut != std::string::npos) locale.resize(cut);
  if (locale.empty() || locale == "C" || locale == "POSIX") return "";
  std::string tag;
  bool region = false;
  for (const char c : locale) {
    if (c == '_' || c == '-') {
      region = true;
      tag.push_back('-');
    } else {
      const auto byte = static_cast<unsigned char>(c);
      tag.push_back(static_cast<char>(region ? std::toupper(byte) : std::tolower(byte)));
    }
  }
  return tag;
}

}  // namespace

std::vector<std::string> preferred_languages(const EnvLookup& env) {
  std::optional<std::string> locale = non_empty(env, "LC_ALL");
  if (!locale) locale = non_empty(env, "LC_MESSAGES");
  if (!locale) locale = non_empty(env, "LANG");
  const std::string main_tag = locale ? language_tag(*locale) : "";
  if (main_tag.empty()) return {"en"};  // "C", "POSIX" or nothing: English, and LANGUAGE is not read
  std::vector<std::string> tags;
  if (const auto list = non_empty(env, "LANGUAGE")) {
    std::size_t start = 0;
    // For "de:en" the starts are 0 and 3, then 6 ends the loop. A trailing colon gives one empty
    // entry, which is skipped.
    while (start <= list->size()) {
      const auto end = std::min(list->find(':', start), list->size());
      if (const auto tag = language_tag(list->substr(start, end - start)); !tag.empty()) tags.push_back(tag);
      start = end + 1;
    }
  }
  if (tags.empty()) tags.push_back(main_tag);
  return tags;
}

std::vector<std::string> preferred_languages_from_environment() {
  return preferred_languages([](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  });
}

}  // namespace host
