#pragma once
// Libraries the program needs only for some features (HTTP, the sound server, exports, whisper.cpp)
// are opened on first use instead of at start: every library the program links costs start-up a
// lookup for each of WebKit's relocations, and its pages stay resident.
//
// A module keeps a table of the library's functions, each typed from the library's own header, and
// fills it once from a SharedLibrary.
#include <string>

#include "common/result.h"

namespace common {

class SharedLibrary {
 public:
  SharedLibrary() = default;
  ~SharedLibrary();
  SharedLibrary(SharedLibrary&& other) noexcept;
  SharedLibrary& operator=(SharedLibrary&& other) noexcept;
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // Opens `name` (a soname found on the usual search path, or a path) with every symbol bound now
  // and none added to the global scope. Once opened, the library stays mapped until the process
  // ends, so a function taken from it never dangles, not even in a thread still running at exit.
  // The error reads "could not load libcurl.so.4: <the loader's reason>".
  static Result<SharedLibrary> open(const std::string& name);

  // Sets `function` to the library's `symbol` (searched in the library and in what it loaded).
  template <class Function>
  Status resolve(Function*& function, const char* symbol) const {
    MU_TRY(void* const address, find(symbol));
    function = reinterpret_cast<Function*>(address);
    return {};
  }

 private:
  Result<void*> find(const char* symbol) const;

  std::string name_;
  void* handle_ = nullptr;
};

// Runs `load` (a function returning Result<Table>) once per process, from whichever thread asks
// first and with that call's arguments, and keeps its table, and with it the library, for the rest
// of the process: every call gives that table, or the same error.
template <auto load, class... Arguments>
auto load_once(const Arguments&... arguments) -> Result<const typename decltype(load(arguments...))::value_type*> {
  static const auto loaded = load(arguments...);
  if (!loaded) return fail(loaded.error());
  return &*loaded;
}

}  // namespace common

// For a table of a library's functions written as an X-list: MU_LIBRARY_FUNCTION declares the
// field `name` typed as the header's `<prefix><name>`, and MU_LIBRARY_RESOLVE fills it from
// `table.library`, returning the error from the enclosing function.
#define MU_LIBRARY_FUNCTION(prefix, name) decltype(&::prefix##name) name = nullptr;
#define MU_LIBRARY_RESOLVE(table, prefix, name) MU_CHECK((table).library.resolve((table).name, #prefix #name));
