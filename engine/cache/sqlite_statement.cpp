/*
 * Runs prepared statements through short-lived Use objects and turns names into indexes. A Use
 * binds, steps and reads columns, and its destructor readies the statement for the next one. The
 * first bind failure waits in bindResult_ and keeps step() from running the statement.
 * StatementNames likewise holds its first miss until error() is asked.
 */
#include "engine/cache/sqlite_statement.h"

#include <algorithm>
#include <string>

#include "engine/cache/sqlite_connection.h"
#include "engine/cache/sqlite_library.h"

namespace engine::cache::sqlite {

void Statement::Finalize::operator()(sqlite3_stmt* statement) const { lib().finalize(statement); }

Statement::Use Statement::use() { return Use(db_, statement_.get()); }

Statement::Use::~Use() {
  // A reset keeps the bound values, so without the second call a parameter left unbound in the
  // next Use would carry this run's value instead of NULL. The reset's own result repeats an error
  // step() has already returned.
  lib().reset(statement_);
  lib().clear_bindings(statement_);
}

Statement::Use& Statement::Use::bind(Parameter parameter, std::int64_t value) {
  const int result = lib().bind_int64(statement_, parameter.index, value);
  if (bindResult_ == SQLITE_OK) bindResult_ = result;
  return *this;
}

Statement::Use& Statement::Use::bind(Parameter parameter, std::string_view text) {
  // A null pointer would bind NULL, not empty text.
  const char* bytes = text.empty() ? "" : text.data();
  const int result = lib().bind_text64(statement_, parameter.index, bytes, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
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

std::int64_t Statement::Use::integer(Column column) const { return lib().column_int64(statement_, column.index); }

std::string Statement::Use::text(Column column) const {
  const auto* bytes = reinterpret_cast<const char*>(lib().column_text(statement_, column.index));
  if (bytes == nullptr) return {};
  // The length is asked for after column_text, which may convert the value to UTF-8 and so change
  // its size. Passing it also keeps text with zero bytes inside whole.
  return std::string(bytes, static_cast<std::size_t>(lib().column_bytes(statement_, column.index)));
}

bool Statement::Use::isNull(Column column) const {
  return lib().column_type(statement_, column.index) == SQLITE_NULL;
}

Parameter StatementNames::parameter(std::string_view name) {
  const std::string text(name);
  const int index = lib().bind_parameter_index(statement_.statement_.get(), text.c_str());
  // SQLite numbers parameters from 1, so 0 means not found. Columns count from 0, where only the
  // end of the loop tells a miss.
  if (index == 0) {
    if (!missing_) missing_ = CacheError{"the statement has no parameter " + text};
    return {};
  }
  parameters_.push_back(index);
  return {index};
}

Column StatementNames::column(std::string_view name) {
  sqlite3_stmt* statement = statement_.statement_.get();
  const int count = lib().column_count(statement);
  for (int index = 0; index < count; ++index) {
    const char* named = lib().column_name(statement, index);
    if (named != nullptr && name == named) return {index};
  }
  if (!missing_) missing_ = CacheError{"the statement has no column " + std::string(name)};
  return {};
}

std::optional<CacheError> StatementNames::error() const {
  if (missing_) return missing_;
  // A name may be looked up twice, so repeats are dropped before counting: places 2, 1, 2 become
  // 1, 2, and named is 2, which passes for a count of 2 and fails for 3.
  std::vector<int> found = parameters_;
  std::sort(found.begin(), found.end());
  const auto named = std::unique(found.begin(), found.end()) - found.begin();
  // A parameter no name found would be bound to nothing: NULL.
  if (named != lib().bind_parameter_count(statement_.statement_.get())) {
    return CacheError{"the statement has a parameter not named"};
  }
  return std::nullopt;
}

}  // namespace engine::cache::sqlite
