// Reading a whole text as a floating-point number.
#pragma once

#include <optional>
#include <string_view>

namespace engine::service {

// The number that the whole of `text` spells, or nullopt when it spells none
// or its value lies beyond the double range (values too small for a double
// are within range and give zero). Accepted: an optional sign, then decimal
// digits with an optional point and an optional e/E exponent, or 0x/0X with
// hexadecimal digits, an optional point and a required p/P binary exponent;
// single underscores may stand between digits (or after 0x). Also, in any
// letter case, inf or infinity with an optional sign, and nan without one.
std::optional<double> parseFloatText(std::string_view text);

}  // namespace engine::service
