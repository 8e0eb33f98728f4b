// The layout of the cache file, and the check that a file holds it. The
// file is marked as the program's (application id) with its format's
// version (user version), so that another database, or a cache of a later
// format, is told apart and left untouched.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/cache/cache_error.h"
#include "engine/cache/sqlite_connection.h"

namespace engine::cache {

inline constexpr std::int64_t kSchemaVersion = 1;

// Makes a new (empty) file a cache, in write-ahead-log mode, or checks that
// the file is a cache of this format. Two programs may do it at once.
std::optional<CacheError> prepareSchema(sqlite::Connection& connection);

}  // namespace engine::cache
