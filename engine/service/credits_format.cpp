#include "engine/service/credits_format.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "engine/service/float_text.h"

namespace engine::service {

namespace {

// Two decimals, rounded from the exact binary value with ties to even;
// independent of the locale.
std::string twoDecimals(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  // Sign, every integer digit of the largest double, point, two decimals.
  char buffer[std::numeric_limits<double>::max_exponent10 + 8];
  const auto result = std::to_chars(std::begin(buffer), std::end(buffer), value, std::chars_format::fixed, 2);
  return std::string(buffer, result.ptr);
}

}  // namespace

std::optional<std::string> creditAmount(std::string_view balance) {
  if (const auto number = parseFloatText(balance)) return twoDecimals(*number);
  return std::nullopt;
}

}  // namespace engine::service
