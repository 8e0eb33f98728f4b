// The statements the cache runs, prepared once on its connection. Each
// names the key's columns (position text, lines, base URL) as its
// parameters 1 to 3 where it takes a key.
#pragma once

#include "engine/cache/cache_error.h"
#include "engine/cache/sqlite_connection.h"
#include "engine/cache/sqlite_statement.h"

namespace engine::cache {

struct CacheStatements {
  // The entry of a kind (4) whose budget is as large in every part (depth 5,
  // nodes 6, move time 7): its best move and engine, then its lines (NULL
  // for an entry without lines), one row per line in order.
  sqlite::Statement findFixed;
  // The lines of the entry whose lines all reach the greatest depth.
  sqlite::Statement findDeepest;
  // The greatest depth that all lines of an entry of the key reach, or 0.
  sqlite::Statement deepestOfKey;
  // Marks the key's position used now.
  sqlite::Statement markUsed;
  // The key's position row, made if missing (with a spare id, if one is
  // left) and marked used: its id.
  sqlite::Statement claimPosition;
  // Drops the entry of a position (1) and kind (2), and its lines.
  sqlite::Statement dropEntry;
  // Adds an entry: position, kind, budget depth, nodes and move time, the
  // depth of its lines, best move, engine.
  sqlite::Statement insertEntry;
  // Adds a line: position, kind, number, depth, multipv, nodes, score type,
  // score value, pv.
  sqlite::Statement insertLine;
  // Drops the key's entry of a kind (4), and its lines.
  sqlite::Statement dropKeyEntry;
  // Drops the entry that findDeepest reads, and its lines.
  sqlite::Statement dropDeepest;
  // Takes an id (1) off the spare ids.
  sqlite::Statement takeSpareId;

  static CacheResult<CacheStatements> prepare(sqlite::Connection& connection);
};

}  // namespace engine::cache
