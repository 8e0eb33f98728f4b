// Keeping secrets out of the debug log: the value of a setoption line for
// a secret, and the user information of a URL.
#pragma once

#include <string>
#include <string_view>

#include "engine/base/secret_redactor.h"

namespace engine::debuglog {

// An input line as it is logged: a setoption line that names `option` (the
// words "name" and the option's name, in any letter case, parted by any
// white space the command loop knows) with what follows the option's name,
// or the word "value" after it, replaced by kHidden; any other line
// unchanged. Lines that the program takes no value from are hidden all the
// same: they may hold a secret.
std::string hideOptionValue(std::string_view line, std::string_view option);

// A URL with the user name and password it may carry replaced by kHidden.
std::string hideUserinfo(std::string_view url);

}  // namespace engine::debuglog
