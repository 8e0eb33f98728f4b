#include "engine/base/json_input.h"

#include "engine/base/text.h"

namespace engine {

namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";
constexpr std::string_view kReplacementEscape = "\\ufffd";
constexpr std::size_t kEscapeLength = 6;  // \uXXXX
constexpr std::size_t kMaxPlainIntegerDigits = 19;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isNumberCharacter(char c) { return isDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

// The UTF-16 code unit of the \uXXXX escape at text[i], or -1.
int escapedUnitAt(std::string_view text, std::size_t i) {
  if (text.substr(i, 2) != "\\u" || text.size() - i < kEscapeLength) return -1;
  int unit = 0;
  for (std::size_t k = 2; k < kEscapeLength; ++k) {
    const char c = text[i + k];
    int digit = 0;
    if (isDigit(c)) {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return -1;
    }
    unit = unit * 16 + digit;
  }
  return unit;
}

bool isHighSurrogate(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Copies the escape at text[i] (a backslash inside a string); returns the
// bytes consumed.
std::size_t copyEscape(std::string_view text, std::size_t i, std::string& out) {
  const int unit = escapedUnitAt(text, i);
  if (isHighSurrogate(unit) && isLowSurrogate(escapedUnitAt(text, i + kEscapeLength))) {
    out.append(text.substr(i, 2 * kEscapeLength));
    return 2 * kEscapeLength;
  }
  if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
    out.append(kReplacementEscape);
    return kEscapeLength;
  }
  // The backslash and the ASCII character it escapes; a non-ASCII one is
  // left to the UTF-8 check (the escape is invalid either way).
  const bool asciiFollows = i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0x80;
  const std::size_t length = asciiFollows ? 2 : 1;
  out.append(text.substr(i, length));
  return length;
}

// Whether `text` is exactly one number of the JSON grammar.
bool isJsonNumber(std::string_view text) {
  std::size_t i = 0;
  const auto skipDigits = [&] {
    const std::size_t start = i;
    while (i < text.size() && isDigit(text[i])) ++i;
    return i > start;
  };
  if (i < text.size() && text[i] == '-') ++i;
  if (i < text.size() && text[i] == '0') {
    ++i;
  } else if (!skipDigits()) {
    return false;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (!skipDigits()) return false;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!skipDigits()) return false;
  }
  return i == text.size();
}

bool isPlainInteger(std::string_view number) {
  if (!number.empty() && number.front() == '-') number.remove_prefix(1);
  return number.size() <= kMaxPlainIntegerDigits && number.find_first_of(".eE") == std::string_view::npos;
}

// Copies the number that starts at text[i] (outside strings); returns the
// bytes consumed. A run that is not a valid number is copied as it stands
// for the reader to reject.
std::size_t copyNumber(std::string_view text, std::size_t i, std::string& out) {
  std::size_t end = i;
  while (end < text.size() && isNumberCharacter(text[end])) ++end;
  const std::string_view number = text.substr(i, end - i);
  out.append(isJsonNumber(number) && !isPlainInteger(number) ? "0.0" : number);
  return end - i;
}

}  // namespace

std::string prepareJsonInput(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool inString = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (static_cast<unsigned char>(c) >= 0x80) {
      const std::size_t length = text::utf8SequenceAt(text, i);
      out.append(length == 0 ? kReplacementCharacter : text.substr(i, length));
      i += length == 0 ? 1 : length;
    } else if (inString && c == '\\') {
      i += copyEscape(text, i, out);
    } else if (!inString && (c == '-' || isDigit(c))) {
      i += copyNumber(text, i, out);
    } else {
      if (c == '"') inString = !inString;
      out.push_back(c);
      ++i;
    }
  }
  return out;
}

}  // namespace engine
