// A prepared SQLite statement behind RAII: prepared once, run many times
// through a Use that binds its parameters, steps it and reads its columns,
// and resets it when it ends, on every path (a statement left unreset would
// hold its read snapshot open).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/cache/cache_error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace engine::cache::sqlite {

// What a step of a statement came to: a row to read, or none left.
enum class Row { none, ready };

class Statement {
 public:
  class Use;

  // One run of the statement; only one Use of a statement at a time.
  Use use();

 private:
  friend class Connection;

  struct Finalize {
    void operator()(sqlite3_stmt* statement) const;
  };

  Statement(sqlite3* db, sqlite3_stmt* statement) : db_(db), statement_(statement) {}

  sqlite3* db_;
  std::unique_ptr<sqlite3_stmt, Finalize> statement_;
};

class Statement::Use {
 public:
  ~Use();
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;

  // Parameters are numbered from 1. Text is copied. A failed bind is
  // reported by the next step.
  Use& bind(int index, std::int64_t value);
  Use& bind(int index, std::string_view text);

  // One step: Row::ready with a row to read, Row::none when the statement
  // is done.
  CacheResult<Row> step();
  // Steps to the end, for a statement whose rows are not read.
  std::optional<CacheError> run();
  // The number of rows the statement inserted, changed or deleted.
  std::int64_t changes() const;

  // Columns of the current row, numbered from 0. A NULL reads as 0 or "".
  std::int64_t integer(int column) const;
  std::string text(int column) const;
  bool isNull(int column) const;

 private:
  friend class Statement;
  Use(sqlite3* db, sqlite3_stmt* statement) : db_(db), statement_(statement) {}

  sqlite3* db_;
  sqlite3_stmt* statement_;
  int bindResult_ = 0;  // the first failed bind's code
};

}  // namespace engine::cache::sqlite
