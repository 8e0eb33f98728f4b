// A write transaction behind RAII: begun with the write lock taken at once
// (so that it never fails half-way for want of the lock), committed when
// asked, and rolled back when it ends any other way.
#pragma once

#include <optional>

#include "engine/cache/cache_error.h"
#include "engine/cache/sqlite_connection.h"
#include "engine/cache/sqlite_statement.h"

namespace engine::cache::sqlite {

class WriteTransaction {
 public:
  // The statements of every transaction on one connection, prepared once.
  struct Statements {
    Statement begin;
    Statement commit;
    Statement rollback;

    static CacheResult<Statements> prepare(Connection& connection);
  };

  // Waits for the write lock as long as the connection's busy timeout.
  static CacheResult<WriteTransaction> begin(Statements& statements);

  WriteTransaction(WriteTransaction&& other) noexcept : statements_(other.statements_) {
    other.statements_ = nullptr;
  }
  WriteTransaction& operator=(WriteTransaction&&) = delete;
  ~WriteTransaction();

  std::optional<CacheError> commit();

 private:
  explicit WriteTransaction(Statements& statements) : statements_(&statements) {}

  Statements* statements_;  // null once committed or moved from
};

}  // namespace engine::cache::sqlite
