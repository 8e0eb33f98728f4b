// Prepares JSON text for nlohmann's reader, which is stricter than the JSON
// the service may send.
#pragma once

#include <string>
#include <string_view>

namespace engine {

// Returns `text` with three rewrites that keep its structure:
// - every byte that does not begin a well-formed UTF-8 sequence becomes
//   U+FFFD, so a stray byte in a string does not make the text unreadable;
// - inside strings, a \u escape of a UTF-16 surrogate that is not part of a
//   high-low pair becomes \ufffd;
// - a number with a fraction, an exponent or more than 19 digits becomes
//   0.0: the records store integers only, and nlohmann refuses numbers
//   beyond the double range that JSON allows.
// Text that is not well-formed stays not well-formed.
std::string prepareJsonInput(std::string_view text);

}  // namespace engine
