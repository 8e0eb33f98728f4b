// The statements the cache runs, prepared once on its connection, each with
// its parameters and the columns it reads found by name (a key's parameters
// are :fen, :lines and :base_url).
#pragma once

#include "engine/cache/cache_error.h"
#include "engine/cache/sqlite_connection.h"
#include "engine/cache/sqlite_statement.h"

namespace engine::cache {

// A key's columns as a statement's parameters.
struct KeyParameters {
  sqlite::Parameter fen, lines, baseUrl;
};

// The columns of a line as a statement reads them.
struct LineColumns {
  sqlite::Column depth, multipv, nodes, scoreType, scoreValue, pv;
};

struct CacheStatements {
  // The entry of the key and a kind whose budget is as large in every part:
  // its best move and engine, then its lines (NULL for an entry without
  // lines), one row per line in order.
  struct FindFixed {
    KeyParameters key;
    sqlite::Parameter kind, depth, nodes, movetime;
    sqlite::Column bestMove, engine;
    LineColumns line;
  };
  sqlite::NamedStatement<FindFixed> findFixed;
  // The lines of the key's entry whose lines all reach the greatest depth.
  struct FindDeepest {
    KeyParameters key;
    LineColumns line;
  };
  sqlite::NamedStatement<FindDeepest> findDeepest;
  // The greatest depth that all lines of an entry of the key reach, or 0.
  struct DeepestOfKey {
    KeyParameters key;
    sqlite::Column depth;
  };
  sqlite::NamedStatement<DeepestOfKey> deepestOfKey;
  // Marks the key's position used now.
  struct MarkUsed {
    KeyParameters key;
  };
  sqlite::NamedStatement<MarkUsed> markUsed;
  // The key's position row, made if missing (with a spare id, if one is
  // left) and marked used: its id.
  struct ClaimPosition {
    KeyParameters key;
    sqlite::Column id;
  };
  sqlite::NamedStatement<ClaimPosition> claimPosition;
  // Drops the entry of a position and kind, and its lines.
  struct DropEntry {
    sqlite::Parameter position, kind;
  };
  sqlite::NamedStatement<DropEntry> dropEntry;
  // Adds an entry: its budget, the depth of its lines, best move, engine.
  struct InsertEntry {
    sqlite::Parameter position, kind, depth, nodes, movetime, linesDepth, bestMove, engine;
  };
  sqlite::NamedStatement<InsertEntry> insertEntry;
  // Adds a line of an entry, numbered in order.
  struct InsertLine {
    sqlite::Parameter position, kind, number, depth, multipv, nodes, scoreType, scoreValue, pv;
  };
  sqlite::NamedStatement<InsertLine> insertLine;
  // Drops the key's entry of a kind, and its lines.
  struct DropKeyEntry {
    KeyParameters key;
    sqlite::Parameter kind;
  };
  sqlite::NamedStatement<DropKeyEntry> dropKeyEntry;
  // Drops the entry that findDeepest reads, and its lines.
  struct DropDeepest {
    KeyParameters key;
  };
  sqlite::NamedStatement<DropDeepest> dropDeepest;
  // Takes an id off the spare ids.
  struct TakeSpareId {
    sqlite::Parameter id;
  };
  sqlite::NamedStatement<TakeSpareId> takeSpareId;

  static CacheResult<CacheStatements> prepare(sqlite::Connection& connection);
};

}  // namespace engine::cache
