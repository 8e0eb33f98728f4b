// Keeps the cache file under its size bound by dropping the positions used
// least recently, in proportion: once the pages in use reach a target a
// little below the bound, about as many bytes as the stores since the last
// trim added (and, in a file near or over its bound, what lies beyond a limit
// a little below it). The ids
// of the positions dropped go to the positions stored next, so that their
// rows fill the room the dropped ones left inside the file's pages instead
// of new pages at its end: deleted rows leave pages partly empty, and only
// whole pages can be given back to the system.
#pragma once

#include <cstdint>

#include "engine/cache/cache_error.h"
#include "engine/cache/cache_key.h"
#include "engine/cache/cache_statements.h"
#include "engine/cache/sqlite_connection.h"
#include "engine/cache/sqlite_statement.h"

namespace engine::cache {

class SizeBound {
 public:
  static CacheResult<SizeBound> prepare(sqlite::Connection& connection, std::int64_t maxBytes);

  // The bytes the key's position takes in the file, near enough (0 when
  // there is none): a store adds the difference it makes.
  CacheResult<std::int64_t> positionBytes(const CacheKey& key);

  // The pages in use (in a write transaction, for a decision on them).
  CacheResult<std::int64_t> pagesInUse();
  // Whether `pages` in use leave room below the target.
  bool withinTarget(std::int64_t pages) const { return pages <= targetPages_; }
  // The bytes to drop with `pages` in use, `added` bytes having been stored
  // since the last trim (less any dropped beyond what was due before): none
  // while the pages in use are within the target, and past the limit a
  // little below the bound, the pages the file grew by since.
  std::int64_t excess(std::int64_t pages, std::int64_t added) const;
  // With `pages` in use, over the bound: the bytes beyond the limit.
  std::int64_t overBound(std::int64_t pages) const;
  // A trim ended with `pages` in use.
  void settled(std::int64_t pages) { settledPages_ = pages; }

  struct Dropped {
    std::int64_t positions = 0;
    std::int64_t bytes = 0;
  };
  // In a write transaction: drops the positions used least recently, one
  // batch at most, until `bytes` are dropped; keeps their ids for new
  // positions, and gives free pages back to the system.
  CacheResult<Dropped> dropOldest(std::int64_t bytes);

 private:
  // A pragma's number.
  struct Number {
    sqlite::Column value;
  };
  using NumberStatement = sqlite::NamedStatement<Number>;
  // The bytes of the key's position.
  struct PositionBytes {
    KeyParameters key;
    sqlite::Column bytes;
  };
  // The positions used least recently, up to a count: their ids and bytes.
  struct Oldest {
    sqlite::Parameter count;
    sqlite::Column id, bytes;
  };
  // A statement on the position of an id.
  struct ById {
    sqlite::Parameter id;
  };

  SizeBound(NumberStatement pageCount, NumberStatement freePages, sqlite::NamedStatement<PositionBytes> positionBytes,
            sqlite::NamedStatement<Oldest> oldest, sqlite::NamedStatement<ById> keepId,
            sqlite::NamedStatement<ById> dropPosition, sqlite::Statement giveBack, std::int64_t pageBytes,
            std::int64_t maxPages);

  NumberStatement pageCount_;
  NumberStatement freePages_;
  sqlite::NamedStatement<PositionBytes> positionBytes_;
  sqlite::NamedStatement<Oldest> oldest_;
  sqlite::NamedStatement<ById> keepId_;
  sqlite::NamedStatement<ById> dropPosition_;
  sqlite::Statement giveBack_;
  std::int64_t pageBytes_;
  std::int64_t maxPages_;
  std::int64_t targetPages_;  // the pages in use from which stores are made room for
  std::int64_t limitPages_;   // past which what lies beyond is dropped too
  std::int64_t settledPages_ = 0;  // in use at the end of the last trim
};

}  // namespace engine::cache
