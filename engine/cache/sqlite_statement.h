// A prepared SQLite statement behind RAII: prepared once, run many times
// through a Use that binds its parameters, steps it and reads its columns,
// and resets it when it ends, on every path (a statement left unreset would
// hold its read snapshot open). Parameters and columns are named: their
// places are found by name once, when the statement is prepared
// (StatementNames), so that a statement whose text gives them in another
// order still binds and reads the right values, and one that lacks a name
// fails then, as an error.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cache/cache_error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace engine::cache::sqlite {

// What a step of a statement came to: a row to read, or none left.
enum class Row { none, ready };

// The place of a named parameter or column, found by StatementNames.
struct Parameter {
  int index = 0;
};
struct Column {
  int index = 0;
};

class Statement {
 public:
  class Use;

  // One run of the statement; only one Use of a statement at a time.
  Use use();

 private:
  friend class Connection;
  friend class StatementNames;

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

  // Text is copied. A failed bind is reported by the next step.
  Use& bind(Parameter parameter, std::int64_t value);
  Use& bind(Parameter parameter, std::string_view text);

  // One step: Row::ready with a row to read, Row::none when the statement
  // is done.
  CacheResult<Row> step();
  // Steps to the end, for a statement whose rows are not read.
  std::optional<CacheError> run();
  // The number of rows the statement inserted, changed or deleted.
  std::int64_t changes() const;

  // Columns of the current row. A NULL reads as 0 or "".
  std::int64_t integer(Column column) const;
  std::string text(Column column) const;
  bool isNull(Column column) const;

 private:
  friend class Statement;
  Use(sqlite3* db, sqlite3_stmt* statement) : db_(db), statement_(statement) {}

  sqlite3* db_;
  sqlite3_stmt* statement_;
  int bindResult_ = 0;  // the first failed bind's code
};

// Finds the parameters and columns of a statement by name, once, when it
// is prepared. A name the statement does not have, or a parameter of the
// statement that no name found, makes error() the statement's error.
class StatementNames {
 public:
  explicit StatementNames(const Statement& statement) : statement_(statement) {}

  // The parameter `name`, given with its ':'.
  Parameter parameter(std::string_view name);
  // The column `name`, as the statement names it (AS).
  Column column(std::string_view name);

  // The first name not found; else a parameter no name found; else none.
  std::optional<CacheError> error() const;

 private:
  const Statement& statement_;
  std::vector<int> parameters_;  // the places found
  std::optional<CacheError> missing_;
};

}  // namespace engine::cache::sqlite
