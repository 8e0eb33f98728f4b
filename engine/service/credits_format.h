// The text of the credit line for a balance text.
#pragma once

#include <string>
#include <string_view>

namespace engine::service {

// "info string Quorvik credits: " and then "unavailable" for an empty
// balance, the number with two decimals when the whole balance is a
// floating-point number within the double range (parseFloatText), or else
// the balance text unchanged.
std::string formatCreditLine(std::string_view balance);

}  // namespace engine::service
