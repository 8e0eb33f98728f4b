// Why the analysis cache could not be used: the database's own words or the
// cache's, fit to follow "cannot use the analysis cache: ".
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace engine::cache {

struct CacheError {
  std::string reason;
};

// Either a value or the error that took its place, never both.
template <typename Value>
class CacheResult {
 public:
  CacheResult(Value value) : outcome_(std::move(value)) {}
  CacheResult(CacheError error) : outcome_(std::move(error)) {}

  explicit operator bool() const { return std::holds_alternative<Value>(outcome_); }
  const CacheError& error() const { return std::get<CacheError>(outcome_); }
  Value& operator*() { return std::get<Value>(outcome_); }
  const Value& operator*() const { return std::get<Value>(outcome_); }
  Value* operator->() { return &std::get<Value>(outcome_); }
  const Value* operator->() const { return &std::get<Value>(outcome_); }

 private:
  std::variant<Value, CacheError> outcome_;
};

}  // namespace engine::cache
