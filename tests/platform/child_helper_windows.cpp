#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

#include "child_helper.h"

namespace {

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                       nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

// The file behind the handle value given in decimal, or "none": a handle the
// test made inheritable shows here if it was inherited.
std::string fileBehind(const std::string& value) {
  const auto handle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::strtoull(value.c_str(), nullptr, 10)));
  DWORD flags = 0;
  if (!GetHandleInformation(handle, &flags)) return "none";
  wchar_t path[MAX_PATH * 4];
  const DWORD n = GetFinalPathNameByHandleW(handle, path, static_cast<DWORD>(std::size(path)), 0);
  if (n == 0 || n >= std::size(path)) return "not a file";
  return utf8(std::wstring(path, n));
}

std::string startHangingCopy() {
  wchar_t self[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameW(nullptr, self, static_cast<DWORD>(std::size(self)));
  if (n == 0 || n >= std::size(self)) return "failed";
  std::wstring commandLine = L"\"" + std::wstring(self, n) + L"\" hang";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(self, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                      &startup, &process)) {
    return "failed";
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return "started";
}

}  // namespace

std::optional<std::string> systemCommand(const std::string& word, const std::string& argument) {
  if (word == "pid") return std::to_string(GetCurrentProcessId());
  if (word == "inherited") return fileBehind(argument);
  if (word == "grandchild") return startHangingCopy();
  return std::nullopt;
}

void useBinaryStreams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
}

void hang() {
  for (;;) Sleep(INFINITE);
}
