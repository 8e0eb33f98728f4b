// Keeps the cache file under its size bound by dropping the positions used
// least recently, inside the write transaction of each store.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/cache/cache_error.h"
#include "engine/cache/sqlite_connection.h"
#include "engine/cache/sqlite_statement.h"

namespace engine::cache {

class SizeBound {
 public:
  static CacheResult<SizeBound> prepare(sqlite::Connection& connection, std::int64_t maxBytes);

  // After a store, in its transaction: drops the positions used least
  // recently, never `kept` (the one just stored), until the pages in use
  // leave room below the bound for the next stores; then gives free pages
  // back to the system if the file is longer than the bound (as it is when
  // a file is opened with a smaller bound than it was written with).
  std::optional<CacheError> enforce(std::int64_t kept);

 private:
  SizeBound(sqlite::Statement pageCount, sqlite::Statement freePages, sqlite::Statement dropOldest,
            sqlite::Statement giveBack, std::int64_t maxPages);

  sqlite::Statement pageCount_;
  sqlite::Statement freePages_;
  sqlite::Statement dropOldest_;
  sqlite::Statement giveBack_;
  std::int64_t maxPages_;
  std::int64_t targetPages_;  // the pages in use a trim brings the file down to
};

}  // namespace engine::cache
