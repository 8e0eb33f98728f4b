#include "engine/cache/sqlite_library.h"

namespace engine::cache::sqlite {

// SQLite is compiled into the program here: the table holds its functions
// as linked, and there is nothing that could fail to load.
const LibraryLoad& loadLibrary() {
  static const LibraryLoad outcome{std::make_unique<const Library>(Library{
#define QUORVIK_SQLITE_LINKED(name) &::sqlite3_##name,
      QUORVIK_SQLITE_FUNCTIONS(QUORVIK_SQLITE_LINKED)
#undef QUORVIK_SQLITE_LINKED
  })};
  return outcome;
}

}  // namespace engine::cache::sqlite
