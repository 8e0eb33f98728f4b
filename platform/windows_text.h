// Conversions between the program's UTF-8 text and the UTF-16 text of the
// Windows wide-character API.
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::string toUtf8(std::wstring_view text);
std::wstring toWide(std::string_view text);

}  // namespace platform
