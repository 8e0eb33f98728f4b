// The credit line's number rule: which balance texts are numbers, and how a
// number is written.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace engine::service {

// The balance with exactly two decimals when the whole text is a
// floating-point number within the double range (parseFloatText); nullopt
// for any other text, which the credit line shows as text.
std::optional<std::string> creditAmount(std::string_view balance);

}  // namespace engine::service
