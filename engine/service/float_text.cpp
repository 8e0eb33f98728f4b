#include "engine/service/float_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "core/ascii_case.h"

namespace engine::service {

namespace {

// Far beyond any exponent a double can use; keeps the arithmetic small.
// The cap is raised by what the digits themselves can shift (one power per
// digit, four binary ones for a hexadecimal digit), so a capped exponent
// still tells overflow from underflow.
constexpr std::int64_t kExponentCap = 100000;

using core::lowerAscii;

bool isDigit(char c, bool hex) {
  const char lower = lowerAscii(c);
  return (c >= '0' && c <= '9') || (hex && lower >= 'a' && lower <= 'f');
}

// Underscores may only stand between two digits, the 0x prefix counting as a
// digit.
bool underscoresSeparateDigits(std::string_view number, bool hex) {
  enum class Last { Start, Digit, Underscore, Other };
  Last last = hex ? Last::Digit : Last::Start;
  for (std::size_t i = hex ? 2 : 0; i < number.size(); ++i) {
    const char c = number[i];
    if (isDigit(c, hex)) {
      last = Last::Digit;
    } else if (c == '_') {
      if (last != Last::Digit) return false;
      last = Last::Underscore;
    } else {
      if (last == Last::Underscore) return false;
      last = Last::Other;
    }
  }
  return last != Last::Underscore;
}

// A finite number without sign, as read by the syntax check: the text for
// std::from_chars (no prefix, no underscores) and the power of the base the
// value lies just below, enough to tell overflow from underflow.
struct Spelled {
  std::string digits;
  bool hex = false;
  std::int64_t magnitude = 0;
};

std::optional<Spelled> spellNumber(std::string_view number) {
  Spelled spelled;
  spelled.hex = number.size() > 2 && number[0] == '0' && lowerAscii(number[1]) == 'x';
  std::size_t i = spelled.hex ? 2 : 0;
  bool sawPoint = false, sawDigit = false, sawSignificant = false, sawUnderscore = false;
  std::int64_t leadingPosition = 0;  // digits before the point from the first non-zero one, or minus the zeros after it
  for (; i < number.size(); ++i) {
    const char c = number[i];
    if (c == '_') {
      sawUnderscore = true;
    } else if (c == '.' && !sawPoint) {
      sawPoint = true;
      spelled.digits.push_back(c);
    } else if (isDigit(c, spelled.hex)) {
      sawDigit = true;
      spelled.digits.push_back(c);
      if (c != '0') sawSignificant = true;
      if (!sawPoint && sawSignificant) ++leadingPosition;
      if (sawPoint && !sawSignificant) --leadingPosition;
    } else {
      break;
    }
  }
  if (!sawDigit) return std::nullopt;

  const char exponentLetter = spelled.hex ? 'p' : 'e';
  const std::int64_t exponentCap = kExponentCap + 4 * static_cast<std::int64_t>(number.size());
  std::int64_t exponent = 0;
  if (i < number.size() && lowerAscii(number[i]) == exponentLetter) {
    spelled.digits.push_back(exponentLetter);
    ++i;
    bool negative = false;
    if (i < number.size() && (number[i] == '+' || number[i] == '-')) {
      negative = number[i] == '-';
      if (negative) spelled.digits.push_back('-');
      ++i;
    }
    if (i >= number.size() || !isDigit(number[i], false)) return std::nullopt;
    for (; i < number.size() && (isDigit(number[i], false) || number[i] == '_'); ++i) {
      if (number[i] == '_') {
        sawUnderscore = true;
        continue;
      }
      spelled.digits.push_back(number[i]);
      if (exponent < exponentCap) exponent = exponent * 10 + (number[i] - '0');
    }
    if (negative) exponent = -exponent;
  } else if (spelled.hex) {
    return std::nullopt;
  }
  if (i != number.size()) return std::nullopt;
  if (sawUnderscore && !underscoresSeparateDigits(number, spelled.hex)) return std::nullopt;
  spelled.magnitude = (spelled.hex ? 4 : 1) * leadingPosition + exponent;
  return spelled;
}

}  // namespace

std::optional<double> parseFloatText(std::string_view text) {
  constexpr double infinity = std::numeric_limits<double>::infinity();
  bool negative = false;
  const bool hasSign = !text.empty() && (text.front() == '+' || text.front() == '-');
  if (hasSign) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (core::equalsIgnoringAsciiCase(text, "inf") || core::equalsIgnoringAsciiCase(text, "infinity")) {
    return negative ? -infinity : infinity;
  }
  if (!hasSign && core::equalsIgnoringAsciiCase(text, "nan")) return std::numeric_limits<double>::quiet_NaN();

  const auto spelled = spellNumber(text);
  if (!spelled) return std::nullopt;
  double value = 0;
  const char* end = spelled->digits.data() + spelled->digits.size();
  const auto format = spelled->hex ? std::chars_format::hex : std::chars_format::general;
  const auto [stop, status] = std::from_chars(spelled->digits.data(), end, value, format);
  if (status == std::errc::result_out_of_range) {
    // Too large is out of range; too small is zero.
    if (spelled->magnitude > 0) return std::nullopt;
    value = 0;
  } else if (status != std::errc() || stop != end) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

}  // namespace engine::service
