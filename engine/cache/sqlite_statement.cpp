#include "engine/cache/sqlite_statement.h"

#include "engine/cache/sqlite_connection.h"
#include "engine/cache/sqlite_library.h"

namespace engine::cache::sqlite {

void Statement::Finalize::operator()(sqlite3_stmt* statement) const { lib().finalize(statement); }

Statement::Use Statement::use() { return Use(db_, statement_.get()); }

Statement::Use::~Use() {
  lib().reset(statement_);
  lib().clear_bindings(statement_);
}

Statement::Use& Statement::Use::bind(int index, std::int64_t value) {
  const int result = lib().bind_int64(statement_, index, value);
  if (bindResult_ == SQLITE_OK) bindResult_ = result;
  return *this;
}

Statement::Use& Statement::Use::bind(int index, std::string_view text) {
  // A null pointer would bind NULL, not empty text.
  const char* bytes = text.empty() ? "" : text.data();
  const int result = lib().bind_text64(statement_, index, bytes, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (bindResult_ == SQLITE_OK) bindResult_ = result;
  return *this;
}

CacheResult<Row> Statement::Use::step() {
  if (bindResult_ != SQLITE_OK) return errorOf(db_, bindResult_);
  const int result = lib().step(statement_);
  if (result == SQLITE_ROW) return Row::ready;
  if (result == SQLITE_DONE) return Row::none;
  return errorOf(db_, result);
}

std::optional<CacheError> Statement::Use::run() {
  while (true) {
    auto row = step();
    if (!row) return row.error();
    if (*row == Row::none) return std::nullopt;
  }
}

std::int64_t Statement::Use::changes() const { return lib().changes64(db_); }

std::int64_t Statement::Use::integer(int column) const { return lib().column_int64(statement_, column); }

std::string Statement::Use::text(int column) const {
  const auto* bytes = reinterpret_cast<const char*>(lib().column_text(statement_, column));
  if (bytes == nullptr) return {};
  return std::string(bytes, static_cast<std::size_t>(lib().column_bytes(statement_, column)));
}

bool Statement::Use::isNull(int column) const { return lib().column_type(statement_, column) == SQLITE_NULL; }

}  // namespace engine::cache::sqlite
