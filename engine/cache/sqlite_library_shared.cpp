#include "engine/cache/sqlite_library.h"
#include "platform/shared_library.h"

namespace engine::cache::sqlite {
namespace {

// The file name of the library the headers describe (its major version).
constexpr const char* kLibsqlite = "libsqlite3.so.0";

}  // namespace

LibraryLoad openLibrary(const char* fileName) {
  platform::SharedLibrary shared(fileName);
  auto library = std::make_unique<Library>();
#define QUORVIK_SQLITE_RESOLVE(name) shared.resolve("sqlite3_" #name, library->name);
  QUORVIK_SQLITE_FUNCTIONS(QUORVIK_SQLITE_RESOLVE)
#undef QUORVIK_SQLITE_RESOLVE
  if (!shared.error().empty()) return {nullptr, "cannot load the SQLite library: " + shared.error()};
  shared.keep();
  return {std::move(library), {}};
}

const LibraryLoad& loadLibrary() {
  static const LibraryLoad outcome = openLibrary(kLibsqlite);
  return outcome;
}

}  // namespace engine::cache::sqlite
