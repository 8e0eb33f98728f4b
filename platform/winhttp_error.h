// Short error texts for WinHTTP failures: the system's message, the code and
// its name. They never hold header values or other request data.
#pragma once

#include <windows.h>

#include <string>

namespace platform::winhttp {

std::string errorText(DWORD code);

// What a WINHTTP_CALLBACK_STATUS_SECURE_FAILURE reported, in words; empty
// when no flag is known.
std::string secureFailureText(DWORD flags);

}  // namespace platform::winhttp
