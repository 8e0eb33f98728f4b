// A shared library opened at run time by its file name, for a library that
// is loaded on first use instead of at start. Its functions are resolved
// one by one; the first that fails stops the rest, and the loader's own
// text says why.
#pragma once

#include <string>

namespace platform {

class SharedLibrary {
 public:
  explicit SharedLibrary(const char* fileName);
  ~SharedLibrary();  // closes the library, unless kept
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // Sets `function` to the library's function `name`, unless opening or
  // an earlier function failed.
  template <typename Function>
  void resolve(const char* name, Function& function) {
    if (void* symbol = find(name)) function = reinterpret_cast<Function>(symbol);
  }

  // Why the library could not be opened or a function found; empty while
  // nothing failed.
  const std::string& error() const { return error_; }

  // Leaves the library loaded for the life of the process, so that the
  // functions resolved stay valid.
  void keep() { handle_ = nullptr; }

 private:
  void* find(const char* name);

  void* handle_;
  std::string error_;
};

}  // namespace platform
