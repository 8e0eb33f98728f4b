/*
 * Two byte scans whose results the fuzz targets pass to check(). One steps over whole UTF-8
 * sequences and the other tests every byte position, so neither needs the other to have run first.
 */
#include "fuzz_support.h"

namespace fuzz {

bool isUtf8(std::string_view text) {
  std::size_t i = 0;
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  while (i < text.size()) {
    const unsigned char lead = byte(i);
    std::size_t length = 1;
    // These bounds apply to the second byte only, and narrowing them rejects overlong forms,
    // surrogates and values above U+10FFFF. ED A0 80 would be U+D800: high is 0x9F, so A0 fails.
    unsigned char low = 0x80, high = 0xBF;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    // The length test must come first, as it keeps byte(i + 1) inside the text.
    if (text.size() - i < length || byte(i + 1) < low || byte(i + 1) > high) return false;
    for (std::size_t k = 2; k < length; ++k) {
      if ((byte(i + k) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

bool hasNoControlCharacter(std::string_view line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (c < 0x20 || c == 0x7F) return false;
    // Decoded from the bytes: U+0080..U+009F is C2 80..C2 9F, U+2028 and
    // U+2029 are E2 80 A8 and E2 80 A9.
    const std::string_view rest = line.substr(i);
    if (rest.size() >= 2 && c == 0xC2) {
      const auto next = static_cast<unsigned char>(rest[1]);
      if (next >= 0x80 && next <= 0x9F) return false;
    }
    // substr clamps at the end, so a shorter tail just compares unequal.
    if (rest.substr(0, 3) == "\xE2\x80\xA8" || rest.substr(0, 3) == "\xE2\x80\xA9") return false;
  }
  return true;
}

}  // namespace fuzz
