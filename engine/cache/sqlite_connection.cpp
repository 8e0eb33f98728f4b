#include "engine/cache/sqlite_connection.h"

#include "engine/cache/sqlite_library.h"

#include <system_error>
#include <thread>

namespace engine::cache::sqlite {

void Connection::Close::operator()(sqlite3* db) const {
  // The _v2 form closes once the last statement is finalised, whichever of
  // the two goes first.
  lib().close_v2(db);
}

namespace {

// The name SQLite is given for the file at `path`. An SQLite built to read
// names that begin with "file:" as URIs (Debian's is) would take such a
// path for options and another file: "./" in front keeps it the relative
// path it is.
std::string fileName(const std::string& path) {
  return path.rfind("file:", 0) == 0 ? "./" + path : path;
}

}  // namespace

CacheResult<Connection> Connection::open(const std::string& path) {
  if (const LibraryLoad& sqlite = loadLibrary(); !sqlite) return sqlite.error();
  sqlite3* db = nullptr;
  const int result =
      lib().open_v2(fileName(path).c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  Connection connection(db);  // a handle is given even when opening fails, to be closed
  if (result != SQLITE_OK) return errorOf(db, result);
  lib().extended_result_codes(db, 1);
  lib().busy_handler(db, &Connection::waitForLock, connection.busyWait_.get());
  return connection;
}

std::optional<CacheError> Connection::execute(const char* sql) {
  const int result = lib().exec(db_.get(), sql, nullptr, nullptr, nullptr);
  if (result != SQLITE_OK) return errorOf(db_.get(), result);
  return std::nullopt;
}

CacheResult<Statement> Connection::prepare(const char* sql) {
  sqlite3_stmt* statement = nullptr;
  const int result = lib().prepare_v3(db_.get(), sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
  if (result != SQLITE_OK) {
    lib().finalize(statement);
    return errorOf(db_.get(), result);
  }
  return Statement(db_.get(), statement);
}

void Connection::setBusyTimeout(std::chrono::milliseconds wait) { busyWait_->limit = wait; }

int Connection::waitForLock(void* busyWait, int attempt) {
  auto& wait = *static_cast<BusyWait*>(busyWait);
  const auto now = std::chrono::steady_clock::now();
  if (attempt == 0) wait.since = now;
  if (now - wait.since >= wait.limit) return 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return 1;
}

bool Connection::busy() const { return (lib().errcode(db_.get()) & 0xff) == SQLITE_BUSY; }

bool Connection::readOnly() const { return lib().db_readonly(db_.get(), "main") == 1; }

CacheError errorOf(sqlite3* db, int code) {
  if (db == nullptr) return CacheError{lib().errstr(code), (code & 0xff) == SQLITE_BUSY};
  std::string reason = lib().errmsg(db);
  // The system's words for a failed read or write. Not for a file that
  // could not be opened: SQLite tries again for reading only, and a
  // folder without permission then reads as a missing file.
  const int primary = code & 0xff;
  const int system = lib().system_errno(db);
  if ((primary == SQLITE_IOERR || primary == SQLITE_FULL) && system != 0) {
    reason += " (" + std::system_category().message(system) + ")";
  }
  return CacheError{std::move(reason), primary == SQLITE_BUSY};
}

}  // namespace engine::cache::sqlite
