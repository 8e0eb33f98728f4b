/*
 * Opens a library with dlopen and finds its functions with dlsym, keeping the first failure as
 * text in error_.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

namespace platform {
namespace {

std::string describe(const char* detail) { return detail ? detail : "unknown error"; }

}  // namespace

SharedLibrary::SharedLibrary(const char* fileName) : handle_(dlopen(fileName, RTLD_NOW | RTLD_LOCAL)) {
  if (!handle_) error_ = describe(dlerror());
}

SharedLibrary::~SharedLibrary() {
  if (handle_) dlclose(handle_);
}

void* SharedLibrary::find(const char* name) {
  // After a failed open handle_ is null, so this check also keeps dlsym from it.
  if (!error_.empty()) return nullptr;
  dlerror();
  void* symbol = dlsym(handle_, name);
  if (!symbol) error_ = describe(dlerror());
  return symbol;
}

}  // namespace platform
