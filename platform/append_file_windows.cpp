#include <windows.h>

#include <algorithm>
#include <utility>

#include "platform/append_file.h"
#include "platform/windows_text.h"
#include "platform/winhttp_error.h"

namespace platform {

namespace {

FileError lastError() { return {winhttp::errorText(GetLastError())}; }

FileIdentity identityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber, (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// A handle that is closed with its owner.
class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }

 private:
  const HANDLE handle_;
};

class WindowsAppendFile final : public AppendFile {
 public:
  explicit WindowsAppendFile(HANDLE file) : file_(file) {}

  FileResult<State> state() const override {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file_.get(), &info)) return lastError();
    const auto size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    return State{size, identityOf(info)};
  }

  FileResult<core::Done> append(std::string_view bytes) override {
    while (!bytes.empty()) {
      const auto count = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
      DWORD written = 0;
      if (!WriteFile(file_.get(), bytes.data(), count, &written, nullptr)) return lastError();
      bytes.remove_prefix(written);
    }
    return core::Done{};
  }

 private:
  const FileHandle file_;
};

}  // namespace

AppendFile::Open AppendFile::open(const std::string& path) {
  // Appending only (every write lands at the end), shared so that the user
  // can read the file while the program runs and it can be renamed when it
  // is full.
  const HANDLE opened = CreateFileW(toWide(path).c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return lastError();
  auto file = std::make_unique<WindowsAppendFile>(opened);
  // A pipe, a console or another device is never written, so never waited on.
  if (GetFileType(opened) != FILE_TYPE_DISK) return FileError{"not a regular file"};
  return std::unique_ptr<AppendFile>(std::move(file));
}

std::optional<FileIdentity> fileIdentity(const std::string& path) {
  // Opened for its attributes only, and shared in every way, so that no
  // other opener is disturbed.
  const FileHandle file(CreateFileW(toWide(path).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info)) return std::nullopt;
  return identityOf(info);
}

FileResult<core::Done> replaceFile(const std::string& from, const std::string& to) {
  if (!MoveFileExW(toWide(from).c_str(), toWide(to).c_str(), MOVEFILE_REPLACE_EXISTING)) return lastError();
  return core::Done{};
}

}  // namespace platform
