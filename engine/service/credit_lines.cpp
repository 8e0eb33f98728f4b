#include "engine/service/credit_lines.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "engine/output/line_text.h"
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

// The balance with two decimals when it is a number; nullopt for any other
// text, which the credit line shows as text.
std::optional<std::string> creditAmount(std::string_view balance) {
  if (const auto number = parseFloatText(balance)) return twoDecimals(*number);
  return std::nullopt;
}

}  // namespace

std::string creditLine(std::string_view balance) {
  std::string line = "info string Quorvik credits: ";
  if (balance.empty()) return line + "unavailable";
  // A key that reads as a number is shown as no number.
  const std::string shown = output::hideKeys(balance);
  if (const auto amount = creditAmount(shown)) return line + *amount;
  return line + output::lineText(shown);
}

std::string chargeLine(std::string_view engineName, std::string_view charged) {
  return "info string " + output::lineText(engineName) + " \xC2\xB7 " + output::lineText(charged) + " credits";
}

}  // namespace engine::service
