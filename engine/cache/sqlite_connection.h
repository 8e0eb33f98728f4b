// An SQLite database connection behind RAII: opened on a file, closed with
// the object, and the statements prepared on it. Errors are values carrying
// SQLite's own text, with the system's reason where a file operation failed.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "engine/cache/cache_error.h"
#include "engine/cache/sqlite_statement.h"

struct sqlite3;

namespace engine::cache::sqlite {

class Connection {
 public:
  // Opens `path` (UTF-8) for reading and writing, making the file if it is
  // missing. A file that only allows reading is opened for reading.
  static CacheResult<Connection> open(const std::string& path);

  // Runs SQL text that is the program's own and has no parameters (set-up
  // and pragmas); every statement run more than once is prepared instead.
  std::optional<CacheError> execute(const char* sql);
  CacheResult<Statement> prepare(const char* sql);

  // How long a statement waits for another connection's write to end
  // before it fails as busy.
  void setBusyTimeout(std::chrono::milliseconds wait);
  // Whether the file was opened for reading only.
  bool readOnly() const;

 private:
  struct Close {
    void operator()(sqlite3* db) const;
  };

  explicit Connection(sqlite3* db) : db_(db) {}

  std::unique_ptr<sqlite3, Close> db_;
};

// The error of the call on `db` that has just failed with `code`: SQLite's
// message, and the system's words for the failed file operation if any.
CacheError errorOf(sqlite3* db, int code);

}  // namespace engine::cache::sqlite
