// An SQLite database connection behind RAII: opened on a file, closed with
// the object, and the statements prepared on it. Errors are values carrying
// SQLite's own text, with the system's reason where a file operation failed.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "engine/cache/cache_error.h"
#include "engine/cache/sqlite_statement.h"

struct sqlite3;

namespace engine::cache::sqlite {

class Connection {
 public:
  // Opens `path` (UTF-8) for reading and writing, making the file if it is
  // missing. A file that only allows reading is opened for reading. The
  // path is always a file's, never read as a URI. The first call loads
  // SQLite (see sqlite_library.h); one that cannot be loaded is an error.
  static CacheResult<Connection> open(const std::string& path);

  // Runs SQL text that is the program's own and has no parameters (set-up
  // and pragmas); every statement run more than once is prepared instead.
  std::optional<CacheError> execute(const char* sql);
  CacheResult<Statement> prepare(const char* sql);

  // How long a statement waits for another connection's write to end
  // before it fails as busy. The lock is tried again every millisecond, so
  // that a program writing one transaction after another cannot keep it
  // (SQLite's own waits grow to a tenth of a second, and a busy writer
  // takes the lock back in between).
  void setBusyTimeout(std::chrono::milliseconds wait);
  std::chrono::milliseconds busyTimeout() const { return busyWait_->limit; }
  // Whether the last call that failed did so because another connection
  // held a lock it needed.
  bool busy() const;
  // Whether the file was opened for reading only.
  bool readOnly() const;

 private:
  struct Close {
    void operator()(sqlite3* db) const;
  };

  struct BusyWait {
    std::chrono::milliseconds limit{0};
    std::chrono::steady_clock::time_point since;
  };

  explicit Connection(sqlite3* db) : db_(db) {}

  static int waitForLock(void* busyWait, int attempt);

  std::unique_ptr<sqlite3, Close> db_;
  std::unique_ptr<BusyWait> busyWait_ = std::make_unique<BusyWait>();  // where SQLite's handler finds it
};

// The error of the call on `db` that has just failed with `code`: SQLite's
// message, and the system's words for the failed file operation if any.
CacheError errorOf(sqlite3* db, int code);

// A prepared statement with the places of its named parameters and columns
// (`Places`, a record of Parameter and Column fields).
template <typename Places>
struct NamedStatement : Places {
  Statement statement;

  Statement::Use use() { return statement.use(); }
};

// Prepares `sql` on `connection` and finds its places by name with
// `find(StatementNames&)`, which gives the Places; the error of either.
template <typename Find>
auto prepareNamed(Connection& connection, const char* sql, Find find)
    -> CacheResult<NamedStatement<decltype(find(std::declval<StatementNames&>()))>> {
  auto statement = connection.prepare(sql);
  if (!statement) return statement.error();
  StatementNames names(*statement);
  auto places = find(names);
  if (auto error = names.error()) return *error;
  return NamedStatement<decltype(places)>{std::move(places), std::move(*statement)};
}

}  // namespace engine::cache::sqlite
