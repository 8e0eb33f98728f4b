// The options the uci answer announces.
#pragma once

#include <string>
#include <vector>

namespace engine::settings {

// One "option name ..." line per setting, in the table's order, each with
// the table's default and range: fixed, whatever the environment or the
// settings file set.
const std::vector<std::string>& optionLines();

}  // namespace engine::settings
