#include "engine/service/credits_format.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "engine/service/float_text.h"

namespace engine::service {

namespace {

constexpr std::string_view kPrefix = "info string Quorvik credits: ";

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

std::string formatCreditLine(std::string_view balance) {
  std::string line(kPrefix);
  if (balance.empty()) return line + "unavailable";
  if (const auto number = parseFloatText(balance)) return line + twoDecimals(*number);
  return line.append(balance);
}

}  // namespace engine::service
