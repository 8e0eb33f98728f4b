#include "engine/cache/cache_statements.h"

#include <utility>

namespace engine::cache {
namespace {

constexpr const char* kFindFixed =
    "SELECT e.best_move, e.engine, l.depth, l.multipv, l.nodes, l.score_type, l.score_value, l.pv "
    "FROM position AS p JOIN entry AS e ON e.position = p.id "
    "LEFT JOIN line AS l ON l.position = e.position AND l.kind = e.kind "
    "WHERE p.fen = ?1 AND p.lines = ?2 AND p.base_url = ?3 "
    "AND e.kind = ?4 AND e.depth >= ?5 AND e.nodes >= ?6 AND e.movetime >= ?7 ORDER BY l.line_no";

// The entry of the key whose lines all reach the greatest depth, as (position, kind).
#define QUORVIK_DEEPEST_ENTRY                                                                \
  "(SELECT e.position, e.kind FROM position AS p JOIN entry AS e ON e.position = p.id "      \
  "WHERE p.fen = ?1 AND p.lines = ?2 AND p.base_url = ?3 AND e.lines_depth > 0 "             \
  "ORDER BY e.lines_depth DESC, e.kind DESC LIMIT 1)"

constexpr const char* kFindDeepest =
    "SELECT l.depth, l.multipv, l.nodes, l.score_type, l.score_value, l.pv FROM line AS l "
    "WHERE (l.position, l.kind) = " QUORVIK_DEEPEST_ENTRY " ORDER BY l.line_no";

constexpr const char* kDropDeepest = "DELETE FROM entry WHERE (position, kind) = " QUORVIK_DEEPEST_ENTRY;

#undef QUORVIK_DEEPEST_ENTRY

// The key's entry of a kind (4).
constexpr const char* kDropKeyEntry =
    "DELETE FROM entry WHERE kind = ?4 AND position = "
    "(SELECT id FROM position WHERE fen = ?1 AND lines = ?2 AND base_url = ?3)";

constexpr const char* kDeepestOfKey =
    "SELECT coalesce(max(e.lines_depth), 0) FROM position AS p JOIN entry AS e ON e.position = p.id "
    "WHERE p.fen = ?1 AND p.lines = ?2 AND p.base_url = ?3";

// Use numbers rise with every hit and store, in every program sharing the
// file; the largest is the latest use.
constexpr const char* kMarkUsed =
    "UPDATE position SET used = (SELECT max(used) FROM position) + 1 "
    "WHERE fen = ?1 AND lines = ?2 AND base_url = ?3";

// A new position takes the id of a position dropped before, when one is
// left that no other program has taken since.
constexpr const char* kClaimPosition =
    "INSERT INTO position (id, fen, lines, base_url, used) "
    "VALUES ((SELECT s.id FROM spare_id AS s WHERE NOT EXISTS (SELECT 1 FROM position AS q WHERE q.id = s.id) "
    "ORDER BY s.id LIMIT 1), ?1, ?2, ?3, (SELECT coalesce(max(used), 0) + 1 FROM position)) "
    "ON CONFLICT (fen, lines, base_url) DO UPDATE SET used = excluded.used RETURNING id";

constexpr const char* kTakeSpareId = "DELETE FROM spare_id WHERE id = ?1";

// The lines go with their entry (a foreign key that cascades).
constexpr const char* kDropEntry = "DELETE FROM entry WHERE position = ?1 AND kind = ?2";

constexpr const char* kInsertEntry =
    "INSERT INTO entry (position, kind, depth, nodes, movetime, lines_depth, best_move, engine) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";

constexpr const char* kInsertLine =
    "INSERT INTO line (position, kind, line_no, depth, multipv, nodes, score_type, score_value, pv) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";

}  // namespace

CacheResult<CacheStatements> CacheStatements::prepare(sqlite::Connection& connection) {
  auto findFixed = connection.prepare(kFindFixed);
  if (!findFixed) return findFixed.error();
  auto findDeepest = connection.prepare(kFindDeepest);
  if (!findDeepest) return findDeepest.error();
  auto deepestOfKey = connection.prepare(kDeepestOfKey);
  if (!deepestOfKey) return deepestOfKey.error();
  auto markUsed = connection.prepare(kMarkUsed);
  if (!markUsed) return markUsed.error();
  auto claimPosition = connection.prepare(kClaimPosition);
  if (!claimPosition) return claimPosition.error();
  auto dropEntry = connection.prepare(kDropEntry);
  if (!dropEntry) return dropEntry.error();
  auto insertEntry = connection.prepare(kInsertEntry);
  if (!insertEntry) return insertEntry.error();
  auto insertLine = connection.prepare(kInsertLine);
  if (!insertLine) return insertLine.error();
  auto dropKeyEntry = connection.prepare(kDropKeyEntry);
  if (!dropKeyEntry) return dropKeyEntry.error();
  auto dropDeepest = connection.prepare(kDropDeepest);
  if (!dropDeepest) return dropDeepest.error();
  auto takeSpareId = connection.prepare(kTakeSpareId);
  if (!takeSpareId) return takeSpareId.error();
  return CacheStatements{std::move(*findFixed),    std::move(*findDeepest),   std::move(*deepestOfKey),
                         std::move(*markUsed),     std::move(*claimPosition), std::move(*dropEntry),
                         std::move(*insertEntry),  std::move(*insertLine),    std::move(*dropKeyEntry),
                         std::move(*dropDeepest),  std::move(*takeSpareId)};
}

}  // namespace engine::cache
