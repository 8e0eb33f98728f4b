/*
 * Scans UTF-8 text by its raw bytes, with no decoding and no state kept between calls. Two private
 * helpers recognise a white-space character forwards from an index and backwards from an end;
 * trimming uses both, splitting only the forward one. The views handed back point into the
 * caller's characters, which must outlive them. The functions that measure a character at an index
 * give its length in bytes, with 0 for no match, so a caller can step over it.
 */
#include "engine/base/text.h"

#include <charconv>

#include "core/ascii_case.h"

namespace engine::text {

namespace {

// Length of the white-space character starting at `text[i]`, or 0.
std::size_t whiteSpaceAt(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const std::size_t left = text.size() - i;
  const unsigned char c = byte(i);
  // The index must lie inside the text, since its byte is read before any length check.
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  if (c == 0xC2 && left >= 2 && (byte(i + 1) == 0x85 || byte(i + 1) == 0xA0)) return 2;
  if (left < 3) return 0;
  const unsigned char c1 = byte(i + 1), c2 = byte(i + 2);
  if (c == 0xE1 && c1 == 0x9A && c2 == 0x80) return 3;  // U+1680
  if (c == 0xE2 && c1 == 0x80 && ((c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF)) {
    return 3;  // U+2000..U+200A, U+2028, U+2029, U+202F
  }
  if (c == 0xE2 && c1 == 0x81 && c2 == 0x9F) return 3;  // U+205F
  if (c == 0xE3 && c1 == 0x80 && c2 == 0x80) return 3;  // U+3000
  return 0;
}

// Length of the white-space character ending just before `text[end]`, or 0.
std::size_t whiteSpaceBefore(std::string_view text, std::size_t end) {
  for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
    // The length must match exactly: in " ab" the try at three bytes finds a blank of length 1,
    // which does not reach the end.
    if (whiteSpaceAt(text, end - len) == len) return len;
  }
  return 0;
}

}  // namespace

std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t n = whiteSpaceAt(text, begin);
    if (n == 0) break;
    begin += n;
  }
  std::size_t end = text.size();
  // Text of nothing but white space has already moved begin to the end, so this loop is skipped
  // and the result is empty.
  while (end > begin) {
    const std::size_t n = whiteSpaceBefore(text, end);
    if (n == 0) break;
    end -= n;
  }
  return text.substr(begin, end - begin);
}

std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0, start = 0;
  bool inWord = false;
  while (i < text.size()) {
    const std::size_t n = whiteSpaceAt(text, i);
    if (n > 0) {
      if (inWord) out.push_back(text.substr(start, i - start));
      inWord = false;
      i += n;
    } else {
      if (!inWord) start = i;
      inWord = true;
      // One byte at a time is enough inside a multi-byte character, as no continuation byte can
      // begin a white-space match.
      ++i;
    }
  }
  // A word that runs to the end of the text meets no white space to close it: in "go  depth" the
  // loop adds "go", and "depth" is added here.
  if (inWord) out.push_back(text.substr(start));
  return out;
}

std::optional<std::int64_t> parseInt64(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // from_chars takes a "-" but no "+", so without this check "+-5" would be read as -5.
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number out of range sets ec; "12x" parses as 12 but stops short of the end.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::size_t controlAt(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = byte(i);
  if (c < 0x20 || c == 0x7F) return 1;
  const std::size_t left = text.size() - i;
  if (c == 0xC2 && left >= 2 && byte(i + 1) >= 0x80 && byte(i + 1) <= 0x9F) return 2;
  if (c == 0xE2 && left >= 3 && byte(i + 1) == 0x80 && (byte(i + 2) == 0xA8 || byte(i + 2) == 0xA9)) return 3;
  return 0;
}

std::size_t utf8SequenceAt(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) {
    // Past the end a 0 is read, which is no continuation byte, so a sequence cut short fails the
    // checks below.
    return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
  };
  const unsigned char lead = byte(0);
  unsigned char secondLow = 0x80, secondHigh = 0xBF;
  std::size_t length = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) secondLow = 0xA0;   // overlong
    if (lead == 0xED) secondHigh = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) secondLow = 0x90;   // overlong
    if (lead == 0xF4) secondHigh = 0x8F;  // beyond U+10FFFF
  } else {
    // ASCII bytes also end here, so 0 does not by itself mean malformed text.
    return 0;
  }
  // Only the second byte has a narrowed range: ED A0 80, a surrogate, fails as A0 is above 9F.
  if (byte(1) < secondLow || byte(1) > secondHigh) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return 0;
  }
  return length;
}

bool equalFold(std::string_view text, std::string_view asciiName) {
  std::size_t i = 0;
  for (const char wanted : asciiName) {
    if (i >= text.size()) return false;
    const char lower = core::lowerAscii(wanted);
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (core::lowerAscii(text[i]) != lower) return false;
      ++i;
    } else if (lower == 's' && text.substr(i, 2) == "\xC5\xBF") {
      // The index into the text moves apart from the name's, so the two lengths may differ in a
      // match.
      i += 2;
    } else if (lower == 'k' && text.substr(i, 3) == "\xE2\x84\xAA") {
      i += 3;
    } else {
      return false;
    }
  }
  // Text left over after the name is a mismatch.
  return i == text.size();
}

}  // namespace engine::text
