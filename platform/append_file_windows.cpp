#include <windows.h>

#include <algorithm>
#include <utility>

#include "platform/append_file.h"
#include "platform/windows_text.h"
#include "platform/winhttp_error.h"

namespace platform {

namespace {

FileError lastError() { return {winhttp::errorText(GetLastError())}; }

class WindowsAppendFile final : public AppendFile {
 public:
  explicit WindowsAppendFile(HANDLE file) : file_(file) {}
  WindowsAppendFile(const WindowsAppendFile&) = delete;
  WindowsAppendFile& operator=(const WindowsAppendFile&) = delete;
  ~WindowsAppendFile() override { CloseHandle(file_); }

  std::uint64_t size() const override { return size_; }
  void setSize(std::uint64_t size) { size_ = size; }

  std::optional<FileError> append(std::string_view bytes) override {
    while (!bytes.empty()) {
      const auto count = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
      DWORD written = 0;
      if (!WriteFile(file_, bytes.data(), count, &written, nullptr)) return lastError();
      bytes.remove_prefix(written);
      size_ += written;
    }
    return std::nullopt;
  }

 private:
  const HANDLE file_;
  std::uint64_t size_ = 0;
};

}  // namespace

AppendFile::Open AppendFile::open(const std::string& path) {
  // Appending only (every write lands at the end), shared so that the user
  // can read the file while the program runs and it can be renamed when it
  // is full.
  const HANDLE opened = CreateFileW(toWide(path).c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return {nullptr, lastError()};
  auto file = std::make_unique<WindowsAppendFile>(opened);
  // A pipe, a console or another device is never written, so never waited on.
  if (GetFileType(opened) != FILE_TYPE_DISK) return {nullptr, {"not a regular file"}};
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(opened, &size)) return {nullptr, lastError()};
  file->setSize(static_cast<std::uint64_t>(size.QuadPart));
  return {std::move(file), {}};
}

std::optional<FileError> replaceFile(const std::string& from, const std::string& to) {
  if (!MoveFileExW(toWide(from).c_str(), toWide(to).c_str(), MOVEFILE_REPLACE_EXISTING)) return lastError();
  return std::nullopt;
}

}  // namespace platform
