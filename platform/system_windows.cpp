#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/system.h"
#include "platform/windows_text.h"

namespace platform {

namespace {

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using FileHandle = std::unique_ptr<void, HandleCloser>;

// The C runtime's read and write take an unsigned count.
constexpr std::size_t kMaxTransfer = 1u << 30;

bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const auto count = static_cast<unsigned>(std::min(text.size(), kMaxTransfer));
    const int n = _write(fd, text.data(), count);
    if (n < 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Whether `path` names a place independently of the current drive and
// directory: "X:\..." or "\\server\...". "X:name" and "\name" depend on them.
bool isAbsolute(std::string_view path) {
  const auto separator = [](char c) { return c == '\\' || c == '/'; };
  if (path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
      separator(path[2])) {
    return true;
  }
  return path.size() >= 2 && separator(path[0]) && separator(path[1]);
}

}  // namespace

void initConsole() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  // Lines end in "\n" on standard error too (an error in the arguments).
  _setmode(_fileno(stderr), _O_BINARY);
}

bool writeStdout(std::string_view text) { return writeAll(1, text); }

bool writeMessage(StandardStream stream, std::string_view text) {
  const bool output = stream == StandardStream::Output;
  const HANDLE handle = GetStdHandle(output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr || !GetConsoleMode(handle, &mode)) {
    return writeAll(output ? 1 : 2, text);
  }
  const std::wstring characters = toWide(text);
  for (std::wstring_view rest = characters; !rest.empty();) {
    // In pieces a console takes at once, never between the halves of a
    // surrogate pair.
    std::size_t count = std::min<std::size_t>(rest.size(), 8192);
    if (count < rest.size() && IS_HIGH_SURROGATE(rest[count - 1])) --count;
    DWORD written = 0;
    if (!WriteConsoleW(handle, rest.data(), static_cast<DWORD>(count), &written, nullptr) || written == 0) {
      return false;
    }
    rest.remove_prefix(written);
  }
  return true;
}

long readStdin(char* buffer, std::size_t size) {
  return _read(0, buffer, static_cast<unsigned>(std::min(size, kMaxTransfer)));
}

std::optional<std::string> programDirectory() {
  // Long paths can exceed MAX_PATH; the buffer grows up to the 32767
  // characters that a Windows path can hold.
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return std::nullopt;
    if (n < path.size()) {
      const std::string full = toUtf8(std::wstring_view(path.data(), n));
      const auto slash = full.find_last_of("\\/");
      if (slash == std::string::npos) return std::nullopt;
      return full.substr(0, slash);
    }
    if (path.size() >= 32768) return std::nullopt;
    path.resize(path.size() * 2);
  }
}

std::vector<std::string> programArguments(int, char**) {
  // main's argv holds the arguments in the ANSI code page, which cannot
  // hold every character.
  int count = 0;
  const std::unique_ptr<LPWSTR, decltype(&LocalFree)> words(CommandLineToArgvW(GetCommandLineW(), &count),
                                                            &LocalFree);
  std::vector<std::string> arguments;
  if (!words) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(toUtf8(words.get()[i]));
  return arguments;
}

std::optional<std::string> userSettingsDirectory() {
  const auto appData = environmentVariable("APPDATA");
  if (!appData || !isAbsolute(*appData)) return std::nullopt;
  return pathIn(*appData, "Quorvik UCI");
}

std::string pathIn(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (path.empty() || (path.back() != '\\' && path.back() != '/')) path += '\\';
  return path.append(name);
}

std::optional<std::string> environmentVariable(const char* name) {
  const std::wstring wideName = toWide(name);
  std::vector<wchar_t> value(256);
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    // On a buffer that is too small the count includes the terminator.
    if (n < value.size()) return toUtf8(std::wstring_view(value.data(), n));
    value.resize(n);
  }
}

std::optional<std::string> readRegularFile(const std::string& path, std::size_t maxBytes) {
  // A directory does not open without backup semantics; what was opened is
  // checked afterwards, so nothing can be swapped in between.
  HANDLE opened = CreateFileW(toWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return std::nullopt;
  const FileHandle file(opened);
  // A pipe, a console or another device is never read, so never waited on.
  if (GetFileType(file.get()) != FILE_TYPE_DISK) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return std::nullopt;
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size) || size.QuadPart < 0 ||
      static_cast<unsigned long long>(size.QuadPart) > maxBytes) {
    return std::nullopt;
  }
  std::string content;
  content.reserve(static_cast<std::size_t>(size.QuadPart));
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr)) return std::nullopt;
    if (n == 0) return content;
    // The size was checked at the start; a file that grew since is bounded here.
    if (n > maxBytes - content.size()) return std::nullopt;
    content.append(buffer.data(), n);
  }
}

// The function `name` of ntdll.dll, or null where it has none.
template <class Function>
Function ntdllFunction(const char* name) {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  const FARPROC found = ntdll ? GetProcAddress(ntdll, name) : nullptr;
  // Through the generic function type, which converts to any other.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}

std::string systemDescription() {
  // GetVersionEx reports what the program's manifest claims to support;
  // ntdll's own call reports the system as it is.
  using GetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
  using WineVersion = const char*(CDECL*)();
  std::string text = "Windows";
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  const auto getVersion = ntdllFunction<GetVersion>("RtlGetVersion");
  if (getVersion && getVersion(&version) == 0) {
    // Appended piece by piece: GCC 12 warns wrongly about a chain of "+".
    text += ' ';
    text += std::to_string(version.dwMajorVersion);
    text += '.';
    text += std::to_string(version.dwMinorVersion);
    text += '.';
    text += std::to_string(version.dwBuildNumber);
  }
  text += " x86-64";
  // Wine says so through an export of its own, which Windows does not have.
  const auto wineVersion = ntdllFunction<WineVersion>("wine_get_version");
  if (wineVersion) text += std::string(" (Wine ") + wineVersion() + ")";
  return text;
}

void exitNow(int status) { std::_Exit(status); }

}  // namespace platform
