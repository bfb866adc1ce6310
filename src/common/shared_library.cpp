/*
 * Owns a handle from the system's dynamic loader: open() obtains it, find() looks symbols up in it
 * for the header's resolve(), and the destructor or a move assignment gives it back. Failures
 * return as text that names the library and the loader's reason.
 */
#include "common/shared_library.h"

#include <dlfcn.h>

#include <utility>

namespace common {

namespace {

// Reading dlerror also clears it, so this is called once, straight after the call that failed.
std::string loader_error() {
  const char* text = dlerror();
  return text != nullptr ? text : "unknown error";
}

}  // namespace

SharedLibrary::~SharedLibrary() {
  if (handle_ != nullptr) dlclose(handle_);
}

// The source is left with a null handle, so one object alone closes the library.
SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : name_(std::move(other.name_)), handle_(std::exchange(other.handle_, nullptr)) {}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
  if (this != &other) {
    if (handle_ != nullptr) dlclose(handle_);
    name_ = std::move(other.name_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

Result<SharedLibrary> SharedLibrary::open(const std::string& name) {
  SharedLibrary library;
  library.name_ = name;
  library.handle_ = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (library.handle_ == nullptr) return fail("could not load " + name + ": " + loader_error());
  return library;
}

Result<void*> SharedLibrary::find(const char* symbol) const {
  if (handle_ == nullptr) return fail(std::string("no library open to look up ") + symbol + " in");
  dlerror();  // a null symbol is told from a missing one by the error state alone
  void* const address = dlsym(handle_, symbol);
  if (address == nullptr) {
    if (const char* text = dlerror(); text != nullptr) {
      return fail("could not load " + name_ + ": " + text);
    }
  }
  return address;
}

}  // namespace common
