/*
 * Fills the function table from the system's shared library. openLibrary() passes resolveAll() to
 * the platform loader and turns a failed load into a CacheError; loadLibrary() keeps whichever
 * comes out in a static.
 */
#include "engine/cache/sqlite_library.h"
#include "platform/shared_library.h"

namespace engine::cache::sqlite {
namespace {

// The file name of the library the headers describe (its major version).
constexpr const char* kLibsqlite = "libsqlite3.so.0";

void resolveAll(platform::SharedLibrary& shared, Library& library) {
// X(step) becomes shared.resolve("sqlite3_step", library.step), so the symbol and its member
// cannot be mismatched.
#define QUORVIK_SQLITE_RESOLVE(name) shared.resolve("sqlite3_" #name, library.name);
  QUORVIK_SQLITE_FUNCTIONS(QUORVIK_SQLITE_RESOLVE)
#undef QUORVIK_SQLITE_RESOLVE
}

}  // namespace

LibraryLoad openLibrary(const char* fileName) {
  auto load = platform::SharedLibrary::load<Library>(fileName, resolveAll);
  if (!load) return CacheError{"cannot load the SQLite library: " + load.error().text};
  return std::move(*load);
}

const LibraryLoad& loadLibrary() {
  static const LibraryLoad outcome = openLibrary(kLibsqlite);
  return outcome;
}

}  // namespace engine::cache::sqlite
