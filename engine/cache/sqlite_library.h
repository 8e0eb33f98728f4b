// SQLite, reached through a table of its functions. On Linux the table is
// filled from the system's shared library, opened on the first use of a
// cache instead of at start: a run without a cache neither maps nor
// relocates it. Where SQLite is compiled into the program (Windows) the
// table holds the linked functions. Either way the outcome is kept for the
// life of the process.
#pragma once

#include <sqlite3.h>

#include <memory>

#include "engine/cache/cache_error.h"

namespace engine::cache::sqlite {

// Every SQLite function the cache calls, each named once: the table's
// members and both ways of filling it are made from this list, so that
// they cannot drift apart.
#define QUORVIK_SQLITE_FUNCTIONS(X)                                                                  \
  X(open_v2) X(close_v2) X(extended_result_codes) X(busy_handler) X(exec) X(prepare_v3) X(finalize) \
  X(reset) X(clear_bindings) X(bind_int64) X(bind_text64) X(step) X(changes64) X(column_int64)      \
  X(column_text) X(column_bytes) X(column_type) X(errcode) X(errmsg) X(errstr) X(system_errno)      \
  X(db_readonly) X(bind_parameter_count) X(bind_parameter_index) X(column_count) X(column_name)

struct Library {
#define QUORVIK_SQLITE_MEMBER(name) decltype(&::sqlite3_##name) name;
  QUORVIK_SQLITE_FUNCTIONS(QUORVIK_SQLITE_MEMBER)
#undef QUORVIK_SQLITE_MEMBER
};

// The loaded functions, or why they could not be loaded, in words fit to
// follow "cannot use the analysis cache: ".
using LibraryLoad = CacheResult<std::unique_ptr<const Library>>;

// Opens the shared library `fileName` and resolves every function above
// (where SQLite is a shared library of the system). The library stays
// loaded for the life of the process.
LibraryLoad openLibrary(const char* fileName);

// SQLite itself, loaded by the first call on any thread; later calls
// return the same outcome, a failure included.
const LibraryLoad& loadLibrary();

// The functions of the loaded SQLite. Only valid once loadLibrary() has
// succeeded, which holds wherever a connection or a statement exists.
inline const Library& lib() { return **loadLibrary(); }

}  // namespace engine::cache::sqlite
