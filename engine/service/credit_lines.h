// The lines that show what searches cost: the credit balance, with its
// number rule, and the charge of one analysis. Each carries the service's
// texts through lineText.
#pragma once

#include <string>
#include <string_view>

namespace engine::service {

// "info string Quorvik credits: " and the balance: "unavailable" when there
// is none; exactly two decimals when the whole text is a floating-point
// number within the double range (parseFloatText); else the text.
std::string creditLine(std::string_view balance);

// The engine that served an analysis and the credits it charged.
std::string chargeLine(std::string_view engineName, std::string_view charged);

}  // namespace engine::service
