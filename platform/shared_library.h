// A shared library opened at run time by its file name, for a library that
// is loaded on first use instead of at start, and the table of its functions
// that such a library is reached through.
#pragma once

#include <memory>
#include <string>

#include "core/result.h"

namespace platform {

// Why a shared library could not be loaded: the system loader's own text,
// which names the file or the function that was missing.
struct LibraryError {
  std::string text;
};

template <typename Table>
using LibraryLoad = core::Result<std::unique_ptr<const Table>, LibraryError>;

class SharedLibrary {
 public:
  explicit SharedLibrary(const char* fileName);
  ~SharedLibrary();  // closes the library, unless kept
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // Sets `function` to the library's function `name`, unless opening or
  // an earlier function failed: the first failure stops the rest.
  template <typename Function>
  void resolve(const char* name, Function& function) {
    if (void* symbol = find(name)) function = reinterpret_cast<Function>(symbol);
  }

  // Opens `fileName` and fills a `Table` of its functions, `fill(library,
  // table)` resolving each of them. The library stays loaded for the life of
  // the process when every function was found, and is closed otherwise.
  template <typename Table, typename Fill>
  static LibraryLoad<Table> load(const char* fileName, Fill fill) {
    SharedLibrary library(fileName);
    auto table = std::make_unique<Table>();
    fill(library, *table);
    if (!library.error_.empty()) return LibraryError{library.error_};
    library.handle_ = nullptr;  // kept, so that the functions stay valid
    return std::unique_ptr<const Table>(std::move(table));
  }

 private:
  void* find(const char* name);

  void* handle_;
  std::string error_;  // why opening or a function failed; empty while nothing did
};

}  // namespace platform
