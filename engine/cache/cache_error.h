// Why a call on the analysis cache failed: the database's own words or the
// cache's, fit to follow "cannot use the analysis cache: ". A file that
// another program held past the wait is busy, not unusable: the cache is
// sound and the next call may succeed.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace engine::cache {

struct CacheError {
  std::string reason;
  bool busy = false;  // another program held a lock the call needed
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
