/*
 * Holds the SQL texts and turns each into a prepared statement whose parameters and columns are
 * looked up by name. Lookups go by the key's three parts; storing goes by the id that
 * claimPosition returns, which dropEntry, insertEntry and insertLine take as :position. The
 * tables' keys fix that order: an old entry of the same kind must be gone before the new one goes
 * in, and an entry must be there before its lines. Preparing needs the tables, so the schema has
 * to be in place first.
 */
#include "engine/cache/cache_statements.h"

#include <utility>

namespace engine::cache {
namespace {

using sqlite::StatementNames;

// At most one entry matches, as (position, kind) is the entry's primary key, so all rows belong to
// one answer. The LEFT JOIN still gives one row, its line columns NULL, for an entry without
// lines, which tells it from a miss with no rows. A stored search of 1000000 nodes serves one of
// 500000: the parts that kind lacks compare as 0 >= 0.
constexpr const char* kFindFixed =
    "SELECT e.best_move AS best_move, e.engine AS engine, l.depth AS depth, l.multipv AS multipv, "
    "l.nodes AS nodes, l.score_type AS score_type, l.score_value AS score_value, l.pv AS pv "
    "FROM position AS p JOIN entry AS e ON e.position = p.id "
    "LEFT JOIN line AS l ON l.position = e.position AND l.kind = e.kind "
    "WHERE p.fen = :fen AND p.lines = :lines AND p.base_url = :base_url "
    "AND e.kind = :kind AND e.depth >= :depth AND e.nodes >= :nodes AND e.movetime >= :movetime "
    "ORDER BY l.line_no";

// The entry of the key whose lines all reach the greatest depth, as (position, kind).
#define QUORVIK_DEEPEST_ENTRY                                                                \
  "(SELECT e.position, e.kind FROM position AS p JOIN entry AS e ON e.position = p.id "      \
  "WHERE p.fen = :fen AND p.lines = :lines AND p.base_url = :base_url AND e.lines_depth > 0 " \
  "ORDER BY e.lines_depth DESC, e.kind DESC LIMIT 1)"

// When no entry qualifies, the subquery yields NULL, which equals nothing, so no rows come back.
// On equal depth the larger kind wins: with kinds 2 and 4 both at 24, the lines of 4 are read.
constexpr const char* kFindDeepest =
    "SELECT l.depth AS depth, l.multipv AS multipv, l.nodes AS nodes, l.score_type AS score_type, "
    "l.score_value AS score_value, l.pv AS pv FROM line AS l "
    "WHERE (l.position, l.kind) = " QUORVIK_DEEPEST_ENTRY " ORDER BY l.line_no";

// Shares its subquery with kFindDeepest, so both pick the same entry while the tables are
// unchanged. Afterwards the next deepest takes its place: of entries at 30 and 24, the one at 24
// is found.
constexpr const char* kDropDeepest = "DELETE FROM entry WHERE (position, kind) = " QUORVIK_DEEPEST_ENTRY;

#undef QUORVIK_DEEPEST_ENTRY

// Leaves the position row in place, and deletes nothing when the key has none, since the subquery
// is then NULL.
constexpr const char* kDropKeyEntry =
    "DELETE FROM entry WHERE kind = :kind AND position = "
    "(SELECT id FROM position WHERE fen = :fen AND lines = :lines AND base_url = :base_url)";

// The maximum over no entries is NULL, which coalesce turns into 0, so even an unknown key gets
// one row.
constexpr const char* kDeepestOfKey =
    "SELECT coalesce(max(e.lines_depth), 0) AS depth FROM position AS p JOIN entry AS e ON e.position = p.id "
    "WHERE p.fen = :fen AND p.lines = :lines AND p.base_url = :base_url";

// Use numbers rise with every hit and store, in every program sharing the
// file; the largest is the latest use.
constexpr const char* kMarkUsed =
    "UPDATE position SET used = (SELECT max(used) FROM position) + 1 "
    "WHERE fen = :fen AND lines = :lines AND base_url = :base_url";

// A new position takes the id of a position dropped before, when one is
// left that no other program has taken since.
constexpr const char* kClaimPosition =
    "INSERT INTO position (id, fen, lines, base_url, used) "
    "VALUES ((SELECT s.id FROM spare_id AS s WHERE NOT EXISTS (SELECT 1 FROM position AS q WHERE q.id = s.id) "
    "ORDER BY s.id LIMIT 1), :fen, :lines, :base_url, (SELECT coalesce(max(used), 0) + 1 FROM position)) "
    "ON CONFLICT (fen, lines, base_url) DO UPDATE SET used = excluded.used RETURNING id AS id";

// kClaimPosition only reads spare_id, so the id it used has to be taken off here. The id it
// returns is the one to bind: if the key already had row 7 while 3 was spare, it returns 7, and 3
// stays available.
constexpr const char* kTakeSpareId = "DELETE FROM spare_id WHERE id = :id";

// The lines go with their entry (a foreign key that cascades).
constexpr const char* kDropEntry = "DELETE FROM entry WHERE position = :position AND kind = :kind";

// Has no conflict clause, so a second entry of the same position and kind fails unless the old one
// was dropped first.
constexpr const char* kInsertEntry =
    "INSERT INTO entry (position, kind, depth, nodes, movetime, lines_depth, best_move, engine) "
    "VALUES (:position, :kind, :depth, :nodes, :movetime, :lines_depth, :best_move, :engine)";

// line_no restores the order on reading and, as part of the primary key, must differ within an
// entry.
constexpr const char* kInsertLine =
    "INSERT INTO line (position, kind, line_no, depth, multipv, nodes, score_type, score_value, pv) "
    "VALUES (:position, :kind, :line_no, :depth, :multipv, :nodes, :score_type, :score_value, :pv)";

KeyParameters keyParameters(StatementNames& names) {
  // The members share one type, so the order here must follow the struct's: a swap would still
  // compile.
  return {names.parameter(":fen"), names.parameter(":lines"), names.parameter(":base_url")};
}

LineColumns lineColumns(StatementNames& names) {
  return {names.column("depth"),      names.column("multipv"),     names.column("nodes"),
          names.column("score_type"), names.column("score_value"), names.column("pv")};
}

}  // namespace

// Stops at the first statement that fails and returns its error, so a caller gets all the
// statements or none.
CacheResult<CacheStatements> CacheStatements::prepare(sqlite::Connection& connection) {
  using sqlite::prepareNamed;
  auto findFixed = prepareNamed(connection, kFindFixed, [](StatementNames& names) {
    return FindFixed{keyParameters(names),     names.parameter(":kind"),  names.parameter(":depth"),
                     names.parameter(":nodes"), names.parameter(":movetime"), names.column("best_move"),
                     names.column("engine"),    lineColumns(names)};
  });
  if (!findFixed) return findFixed.error();
  auto findDeepest = prepareNamed(connection, kFindDeepest, [](StatementNames& names) {
    return FindDeepest{keyParameters(names), lineColumns(names)};
  });
  if (!findDeepest) return findDeepest.error();
  auto deepestOfKey = prepareNamed(connection, kDeepestOfKey, [](StatementNames& names) {
    return DeepestOfKey{keyParameters(names), names.column("depth")};
  });
  if (!deepestOfKey) return deepestOfKey.error();
  auto markUsed =
      prepareNamed(connection, kMarkUsed, [](StatementNames& names) { return MarkUsed{keyParameters(names)}; });
  if (!markUsed) return markUsed.error();
  auto claimPosition = prepareNamed(connection, kClaimPosition, [](StatementNames& names) {
    return ClaimPosition{keyParameters(names), names.column("id")};
  });
  if (!claimPosition) return claimPosition.error();
  auto dropEntry = prepareNamed(connection, kDropEntry, [](StatementNames& names) {
    return DropEntry{names.parameter(":position"), names.parameter(":kind")};
  });
  if (!dropEntry) return dropEntry.error();
  auto insertEntry = prepareNamed(connection, kInsertEntry, [](StatementNames& names) {
    return InsertEntry{names.parameter(":position"),    names.parameter(":kind"),      names.parameter(":depth"),
                       names.parameter(":nodes"),       names.parameter(":movetime"),  names.parameter(":lines_depth"),
                       names.parameter(":best_move"),   names.parameter(":engine")};
  });
  if (!insertEntry) return insertEntry.error();
  auto insertLine = prepareNamed(connection, kInsertLine, [](StatementNames& names) {
    return InsertLine{names.parameter(":position"),   names.parameter(":kind"),       names.parameter(":line_no"),
                      names.parameter(":depth"),      names.parameter(":multipv"),    names.parameter(":nodes"),
                      names.parameter(":score_type"), names.parameter(":score_value"), names.parameter(":pv")};
  });
  if (!insertLine) return insertLine.error();
  auto dropKeyEntry = prepareNamed(connection, kDropKeyEntry, [](StatementNames& names) {
    return DropKeyEntry{keyParameters(names), names.parameter(":kind")};
  });
  if (!dropKeyEntry) return dropKeyEntry.error();
  auto dropDeepest = prepareNamed(connection, kDropDeepest,
                                  [](StatementNames& names) { return DropDeepest{keyParameters(names)}; });
  if (!dropDeepest) return dropDeepest.error();
  auto takeSpareId = prepareNamed(connection, kTakeSpareId,
                                  [](StatementNames& names) { return TakeSpareId{names.parameter(":id")}; });
  if (!takeSpareId) return takeSpareId.error();
  return CacheStatements{std::move(*findFixed),    std::move(*findDeepest),   std::move(*deepestOfKey),
                         std::move(*markUsed),     std::move(*claimPosition), std::move(*dropEntry),
                         std::move(*insertEntry),  std::move(*insertLine),    std::move(*dropKeyEntry),
                         std::move(*dropDeepest),  std::move(*takeSpareId)};
}

}  // namespace engine::cache
