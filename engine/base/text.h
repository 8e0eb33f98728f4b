// Text helpers shared by the command loop, the settings, the output lines,
// the stream reader and the debug log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine::text {

// Trims Unicode white space (ASCII blanks and controls \t\n\v\f\r, U+0085,
// U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
std::string_view trim(std::string_view text);

// Splits at runs of Unicode white space; no empty words.
std::vector<std::string_view> words(std::string_view text);

// Length of the control character that starts at `text[i]`, or 0: C0 and
// DEL, C1 (U+0080..U+009F, two bytes) and U+2028, U+2029 (three bytes). Some
// readers end a line at any of them, and terminals act on them.
std::size_t controlAt(std::string_view text, std::size_t i);

// Length of the well-formed UTF-8 sequence of two to four bytes at text[i]
// (no overlong form, no surrogate, nothing beyond U+10FFFF), or 0.
std::size_t utf8SequenceAt(std::string_view text, std::size_t i);

// A signed decimal 64-bit integer: optional "+" or "-", digits only.
std::optional<std::int64_t> parseInt64(std::string_view text);

// Compares `text` with an ASCII name without regard to letter case, folding as
// Unicode simple case folding does (so U+212A KELVIN SIGN matches "k" and
// U+017F LONG S matches "s").
bool equalFold(std::string_view text, std::string_view asciiName);

}  // namespace engine::text
