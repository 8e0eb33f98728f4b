#include "engine/cache/cache_schema.h"

#include <chrono>
#include <string>
#include <thread>

#include "engine/cache/sqlite_transaction.h"

namespace engine::cache {
namespace {

// "QVAC" in the file's header marks a cache of this program.
constexpr std::int64_t kApplicationId = 0x51564143;

// position: one row per key, with the number of its latest use (the
//   largest is the latest) for dropping the least recently used.
// entry: one answer per key and kind of budget (1 nodes, 2 depth with a
//   node cap, 3 move time, 4 the deepest lines of an infinite analysis),
//   with the budget asked (0 in the parts a kind does not have) and the
//   depth that all its lines reach.
// line: an entry's lines in the order they came; pv holds the moves
//   separated by single blanks.
// spare_id: the ids of positions dropped to keep the file under its bound,
//   for the positions stored next (size_bound.h). A file of an earlier
//   program that lacks it gets it when it is opened: nothing else reads it.
constexpr const char* kCreateSpareIds = "CREATE TABLE IF NOT EXISTS spare_id (id INTEGER PRIMARY KEY)";
constexpr const char* kCreate = R"sql(
CREATE TABLE position (
  id INTEGER PRIMARY KEY,
  fen TEXT NOT NULL,
  lines INTEGER NOT NULL,
  base_url TEXT NOT NULL,
  used INTEGER NOT NULL,
  UNIQUE (fen, lines, base_url)
);
CREATE INDEX position_by_use ON position (used);
CREATE TABLE entry (
  position INTEGER NOT NULL REFERENCES position (id) ON DELETE CASCADE,
  kind INTEGER NOT NULL,
  depth INTEGER NOT NULL,
  nodes INTEGER NOT NULL,
  movetime INTEGER NOT NULL,
  lines_depth INTEGER NOT NULL,
  best_move TEXT NOT NULL,
  engine TEXT NOT NULL,
  PRIMARY KEY (position, kind)
) WITHOUT ROWID;
CREATE TABLE line (
  position INTEGER NOT NULL,
  kind INTEGER NOT NULL,
  line_no INTEGER NOT NULL,
  depth INTEGER NOT NULL,
  multipv INTEGER NOT NULL,
  nodes INTEGER NOT NULL,
  score_type TEXT NOT NULL,
  score_value INTEGER NOT NULL,
  pv TEXT NOT NULL,
  PRIMARY KEY (position, kind, line_no),
  FOREIGN KEY (position, kind) REFERENCES entry (position, kind) ON DELETE CASCADE
) WITHOUT ROWID;
CREATE TABLE spare_id (id INTEGER PRIMARY KEY);
PRAGMA application_id = 1364607299;
PRAGMA user_version = 1;
)sql";
static_assert(kApplicationId == 1364607299 && kSchemaVersion == 1, "kCreate marks the file with these");

struct Identity {
  std::int64_t applicationId = 0;
  std::int64_t version = 0;
  std::int64_t objects = 0;  // tables, indexes and the like
  bool spareIds = false;     // the spare_id table is there

  bool empty() const { return applicationId == 0 && version == 0 && objects == 0; }
};

// The statement that reads a file's Identity.
struct IdentityColumns {
  sqlite::Column applicationId, version, objects, spareIds;
};

CacheResult<Identity> readIdentity(sqlite::NamedStatement<IdentityColumns>& statement) {
  auto use = statement.use();
  auto row = use.step();
  if (!row) return row.error();
  if (*row == sqlite::Row::none) return CacheError{"the file's header cannot be read"};
  return Identity{use.integer(statement.applicationId), use.integer(statement.version),
                  use.integer(statement.objects), use.integer(statement.spareIds) != 0};
}

std::optional<CacheError> checkIdentity(const Identity& identity) {
  if (identity.applicationId != kApplicationId) return CacheError{"the file is not an analysis cache"};
  if (identity.version != kSchemaVersion) {
    return CacheError{"the file is an analysis cache of another format (version " +
                      std::to_string(identity.version) + ")"};
  }
  return std::nullopt;
}

// Readers go on while another program writes. The mode is kept in the
// file; setting it again is a no-op. Switching a new file takes the whole
// file for a moment: two programs switching at once may both want it, and
// SQLite then tells one of them at once that the file is busy (on Windows
// more than elsewhere) instead of waiting, so the switch is tried again for
// as long as a write would wait.
std::optional<CacheError> switchToWriteAheadLog(sqlite::Connection& connection) {
  const auto until = std::chrono::steady_clock::now() + connection.busyTimeout();
  while (true) {
    auto error = connection.execute("PRAGMA journal_mode = WAL");
    if (!error || !connection.busy() || std::chrono::steady_clock::now() >= until) return error;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace

std::optional<CacheError> prepareSchema(sqlite::Connection& connection) {
  auto identityStatement = sqlite::prepareNamed(
      connection,
      "SELECT (SELECT application_id FROM pragma_application_id) AS application_id, "
      "(SELECT user_version FROM pragma_user_version) AS version, (SELECT count(*) FROM sqlite_schema) AS objects, "
      "(SELECT count(*) FROM sqlite_schema WHERE name = 'spare_id') AS spare_ids",
      [](sqlite::StatementNames& names) {
        return IdentityColumns{names.column("application_id"), names.column("version"), names.column("objects"),
                               names.column("spare_ids")};
      });
  if (!identityStatement) return identityStatement.error();
  auto identity = readIdentity(*identityStatement);
  if (!identity) return identity.error();
  if (!identity->empty()) {
    if (auto error = checkIdentity(*identity)) return error;
  } else {
    // Space freed by dropping positions can be given back to the system;
    // this takes effect only before the first table is made.
    if (auto error = connection.execute("PRAGMA auto_vacuum = INCREMENTAL")) return error;
  }

  if (auto error = switchToWriteAheadLog(connection)) return error;
  if (!identity->empty() && identity->spareIds) return std::nullopt;

  // Another program may be making the same new file (or adding the spare
  // ids to an earlier program's): whoever takes the write lock first does
  // it, the other finds it done.
  auto statements = sqlite::WriteTransaction::Statements::prepare(connection);
  if (!statements) return statements.error();
  auto transaction = sqlite::WriteTransaction::begin(*statements);
  if (!transaction) return transaction.error();
  identity = readIdentity(*identityStatement);
  if (!identity) return identity.error();
  if (!identity->empty()) {
    if (auto error = checkIdentity(*identity)) return error;
  }
  if (auto error = connection.execute(identity->empty() ? kCreate : kCreateSpareIds)) return error;
  return transaction->commit();
}

}  // namespace engine::cache
