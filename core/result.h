// Either a value or the error that took its place, never both: how every
// operation that can fail answers, in every room. Each room keeps its own
// error type, which says what its callers branch on.
#pragma once

#include <utility>
#include <variant>

namespace core {

// The value of an operation that only succeeds or fails.
struct Done {};

template <typename Value, typename Error>
class Result {
 public:
  Result(Value value) : outcome_(std::move(value)) {}
  Result(Error error) : outcome_(std::move(error)) {}

  explicit operator bool() const { return std::holds_alternative<Value>(outcome_); }
  const Error& error() const { return std::get<Error>(outcome_); }
  Value& operator*() { return std::get<Value>(outcome_); }
  const Value& operator*() const { return std::get<Value>(outcome_); }
  Value* operator->() { return &std::get<Value>(outcome_); }
  const Value* operator->() const { return &std::get<Value>(outcome_); }

 private:
  std::variant<Value, Error> outcome_;
};

}  // namespace core
