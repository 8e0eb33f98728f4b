#include "engine/cache/sqlite_transaction.h"

#include <utility>

namespace engine::cache::sqlite {

CacheResult<WriteTransaction::Statements> WriteTransaction::Statements::prepare(Connection& connection) {
  auto begin = connection.prepare("BEGIN IMMEDIATE");
  if (!begin) return begin.error();
  auto commit = connection.prepare("COMMIT");
  if (!commit) return commit.error();
  auto rollback = connection.prepare("ROLLBACK");
  if (!rollback) return rollback.error();
  return Statements{std::move(*begin), std::move(*commit), std::move(*rollback)};
}

CacheResult<WriteTransaction> WriteTransaction::begin(Statements& statements) {
  if (auto error = statements.begin.use().run()) return *error;
  return WriteTransaction(statements);
}

WriteTransaction::~WriteTransaction() {
  // An I/O error or a full disk may have rolled the transaction back
  // already; the rollback then fails, which changes nothing.
  if (statements_ != nullptr) (void)statements_->rollback.use().run();
}

std::optional<CacheError> WriteTransaction::commit() {
  auto error = statements_->commit.use().run();
  if (!error) statements_ = nullptr;
  return error;
}

}  // namespace engine::cache::sqlite
