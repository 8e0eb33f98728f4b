/*
 * Puts WinHTTP failures into words for a person to read. errorText takes a single error code and
 * joins the message that systemMessage fetches and trims with the number and, for a code in
 * kNames, its constant's name, so the number remains even when the system has no message.
 * secureFailureText works on a set of bit flags instead and shares only the Entry pair type with
 * the rest.
 */
#include "platform/winhttp_error.h"

#include <winhttp.h>

#include <iterator>
#include <string_view>

#include "platform/windows_text.h"

namespace platform::winhttp {
namespace {

struct Entry {
  DWORD code;
  const char* text;
};

constexpr Entry kNames[] = {
    {ERROR_WINHTTP_TIMEOUT, "ERROR_WINHTTP_TIMEOUT"},
    {ERROR_WINHTTP_INTERNAL_ERROR, "ERROR_WINHTTP_INTERNAL_ERROR"},
    {ERROR_WINHTTP_INVALID_URL, "ERROR_WINHTTP_INVALID_URL"},
    {ERROR_WINHTTP_UNRECOGNIZED_SCHEME, "ERROR_WINHTTP_UNRECOGNIZED_SCHEME"},
    {ERROR_WINHTTP_NAME_NOT_RESOLVED, "ERROR_WINHTTP_NAME_NOT_RESOLVED"},
    {ERROR_WINHTTP_INVALID_OPTION, "ERROR_WINHTTP_INVALID_OPTION"},
    {ERROR_WINHTTP_OPERATION_CANCELLED, "ERROR_WINHTTP_OPERATION_CANCELLED"},
    {ERROR_WINHTTP_INCORRECT_HANDLE_STATE, "ERROR_WINHTTP_INCORRECT_HANDLE_STATE"},
    {ERROR_WINHTTP_CANNOT_CONNECT, "ERROR_WINHTTP_CANNOT_CONNECT"},
    {ERROR_WINHTTP_CONNECTION_ERROR, "ERROR_WINHTTP_CONNECTION_ERROR"},
    {ERROR_WINHTTP_RESEND_REQUEST, "ERROR_WINHTTP_RESEND_REQUEST"},
    {ERROR_WINHTTP_INVALID_SERVER_RESPONSE, "ERROR_WINHTTP_INVALID_SERVER_RESPONSE"},
    {ERROR_WINHTTP_REDIRECT_FAILED, "ERROR_WINHTTP_REDIRECT_FAILED"},
    {ERROR_WINHTTP_SECURE_FAILURE, "ERROR_WINHTTP_SECURE_FAILURE"},
    {ERROR_WINHTTP_SECURE_CERT_DATE_INVALID, "ERROR_WINHTTP_SECURE_CERT_DATE_INVALID"},
    {ERROR_WINHTTP_SECURE_CERT_CN_INVALID, "ERROR_WINHTTP_SECURE_CERT_CN_INVALID"},
    {ERROR_WINHTTP_SECURE_INVALID_CA, "ERROR_WINHTTP_SECURE_INVALID_CA"},
    {ERROR_WINHTTP_SECURE_CERT_REV_FAILED, "ERROR_WINHTTP_SECURE_CERT_REV_FAILED"},
    {ERROR_WINHTTP_SECURE_CHANNEL_ERROR, "ERROR_WINHTTP_SECURE_CHANNEL_ERROR"},
    {ERROR_WINHTTP_SECURE_INVALID_CERT, "ERROR_WINHTTP_SECURE_INVALID_CERT"},
    {ERROR_WINHTTP_SECURE_CERT_REVOKED, "ERROR_WINHTTP_SECURE_CERT_REVOKED"},
    {ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED, "ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED"},
};

// The system's own text for `code`, from winhttp.dll for its codes and from
// the system table otherwise; empty where none is installed (as under Wine).
std::string systemMessage(DWORD code) {
  // IGNORE_INSERTS leaves placeholders such as %1 as they stand, since no arguments are passed to
  // fill them; MAX_WIDTH_MASK drops the message's regular line breaks.
  DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK;
  HMODULE module = nullptr;
  if (code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST) {
    module = GetModuleHandleW(L"winhttp.dll");
    // The flag changes only once the module is found; otherwise the lookup goes on in the system
    // table.
    if (module != nullptr) flags = (flags & ~FORMAT_MESSAGE_FROM_SYSTEM) | FORMAT_MESSAGE_FROM_HMODULE;
  }
  wchar_t buffer[512];
  const DWORD n = FormatMessageW(flags, module, code, 0, buffer, static_cast<DWORD>(std::size(buffer)), nullptr);
  // A message that is missing or does not fit the buffer gives a count of 0, so the view and the
  // result are empty.
  std::wstring_view text(buffer, n);
  // The final full stop and blanks go because errorText continues the sentence with a parenthesis.
  while (!text.empty() && (text.back() == L' ' || text.back() == L'.' || text.back() == L'\r' || text.back() == L'\n')) {
    text.remove_suffix(1);
  }
  return toUtf8(text);
}

}  // namespace

// With the message "Timed out", code 12002 gives "Timed out (WinHTTP error 12002
// ERROR_WINHTTP_TIMEOUT)"; with no message, only the part inside the parentheses. Code 5 is
// outside the WinHTTP range and not in kNames, so its detail is just "system error 5".
std::string errorText(DWORD code) {
  std::string text = systemMessage(code);
  const bool winhttpCode = code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST;
  std::string detail = (winhttpCode ? "WinHTTP error " : "system error ") + std::to_string(code);
  for (const auto& entry : kNames) {
    if (entry.code == code) detail += std::string(" ") + entry.text;
  }
  return text.empty() ? detail : text + " (" + detail + ")";
}

std::string secureFailureText(DWORD flags) {
  static constexpr Entry kFlags[] = {
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED, "the certificate's revocation could not be checked"},
      {WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT, "the certificate is invalid"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED, "the certificate was revoked"},
      {WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA, "the certificate is not from a trusted authority"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID, "the certificate is for another host name"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID, "the certificate has expired or is not yet valid"},
      {WINHTTP_CALLBACK_STATUS_FLAG_SECURITY_CHANNEL_ERROR, "the secure channel failed"},
  };
  std::string text;
  for (const auto& entry : kFlags) {
    // Several bits can be set at once: each known one adds its phrase in table order, and unknown
    // bits add nothing.
    if ((flags & entry.code) == 0) continue;
    if (!text.empty()) text += ", ";
    text += entry.text;
  }
  return text;
}

}  // namespace platform::winhttp
