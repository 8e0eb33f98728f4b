// Child processes on Windows: CreateProcessW with the three standard handles
// as its only inherited ones, no console window, and a job object that ends
// whatever the program starts with it (also when this program ends).
//
// Anonymous pipes cannot be waited on with a timeout, so each pipe is a
// named pipe of one instance: this program's end overlapped, the child's end
// synchronous, as programs expect of their standard handles.

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/child_pipes.h"
#include "platform/windows_text.h"
#include "platform/winhttp_error.h"

namespace platform {

namespace {

using Outcome = ChildPipes::Outcome;

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

Handle owned(HANDLE handle) { return Handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle); }

std::string lastError() { return winhttp::errorText(GetLastError()); }

constexpr DWORD kPipeBuffer = 64 * 1024;

DWORD waitTimeout(std::optional<Clock::time_point> deadline) {
  const auto left = timeLeft(deadline);
  if (!left) return INFINITE;
  return static_cast<DWORD>(std::min<long long>(left->count(), INFINITE - 1));
}

struct IoResult {
  Outcome outcome = Outcome::Failed;
  DWORD count = 0;
  std::string reason;
};

IoResult failedWith(DWORD error, DWORD count) {
  // The program's end is closed: it has ended, or closed the stream.
  if (error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA || error == ERROR_PIPE_NOT_CONNECTED) {
    return {Outcome::Closed, count, {}};
  }
  if (error == ERROR_OPERATION_ABORTED) return {Outcome::Cancelled, count, {}};
  return {Outcome::Failed, count, winhttp::errorText(error)};
}

// Runs one overlapped read or write on `file`, begun by `begin`, and waits
// for it or for `signal`; a transfer that `signal` interrupts is cancelled
// and its end awaited, so that the buffer is free again on return. Bytes it
// moved before the cancel are counted.
template <class Begin>
IoResult transfer(HANDLE file, const SignalPtr& signal, Begin begin) {
  if (signal->fired()) return {Outcome::Cancelled, 0, {}};
  const Handle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  // The listener may still run after the wait is over, so it owns its event.
  const auto wake = std::make_shared<Handle>(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!done || !*wake) return {Outcome::Failed, 0, lastError()};
  OVERLAPPED overlapped{};
  overlapped.hEvent = done.get();
  if (!begin(&overlapped) && GetLastError() != ERROR_IO_PENDING) return failedWith(GetLastError(), 0);

  const auto subscription = signal->onFire([wake] { SetEvent(wake->get()); });
  const HANDLE events[] = {done.get(), wake->get()};
  bool waitFailed = false;
  for (;;) {
    const DWORD woken = WaitForMultipleObjects(2, events, FALSE, waitTimeout(signal->deadline()));
    if (woken == WAIT_OBJECT_0) break;
    waitFailed = woken == WAIT_FAILED;
    if (waitFailed || signal->fired()) {
      CancelIoEx(file, &overlapped);
      break;
    }
  }
  DWORD count = 0;
  if (!GetOverlappedResult(file, &overlapped, &count, TRUE)) return failedWith(GetLastError(), count);
  if (waitFailed) return {Outcome::Failed, count, lastError()};
  return {Outcome::Done, count, {}};
}

// One pipe between this program and the child: `ours` overlapped, `theirs`
// inheritable. The pipe takes a single client, so once the child's end is
// open nothing else can connect; one that got in first makes the start fail.
struct Pipe {
  Handle ours;
  Handle theirs;
};

bool makePipe(bool childReads, Pipe& pipe) {
  static std::atomic<unsigned long> serial{0};
  const std::wstring name = L"\\\\.\\pipe\\quorvik-child-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(++serial);
  const DWORD direction = childReads ? PIPE_ACCESS_OUTBOUND : PIPE_ACCESS_INBOUND;
  pipe.ours = owned(CreateNamedPipeW(name.c_str(), direction | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                     PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                     kPipeBuffer, kPipeBuffer, 0, nullptr));
  if (!pipe.ours) return false;
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const DWORD access = childReads ? GENERIC_READ | FILE_WRITE_ATTRIBUTES : GENERIC_WRITE | FILE_READ_ATTRIBUTES;
  pipe.theirs = owned(CreateFileW(name.c_str(), access, 0, &inheritable, OPEN_EXISTING, 0, nullptr));
  return static_cast<bool>(pipe.theirs);
}

// A job that kills its processes when its last handle closes. Nullptr when
// the system gives none; the program is then ended by its own handle alone.
Handle makeJob() {
  Handle job(CreateJobObjectW(nullptr, nullptr));
  if (!job) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) return nullptr;
  return job;
}

class AttributeList {
 public:
  // A list that names the only handles the child inherits.
  explicit AttributeList(const std::vector<HANDLE>& inherited) : inherited_(inherited) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
    list_ = list;
    if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited_.data(),
                                   inherited_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      DeleteProcThreadAttributeList(std::exchange(list_, nullptr));
    }
  }
  AttributeList(const AttributeList&) = delete;
  AttributeList& operator=(const AttributeList&) = delete;
  ~AttributeList() {
    if (list_ != nullptr) DeleteProcThreadAttributeList(list_);
  }
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<HANDLE> inherited_;  // read by the list until it is deleted
  std::vector<char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

class WindowsChildPipes final : public ChildPipes {
 public:
  WindowsChildPipes(Handle process, Handle job, Handle input, Handle output)
      : process_(std::move(process)), job_(std::move(job)), input_(std::move(input)), output_(std::move(output)) {}

  Received receive(char* buffer, std::size_t size, const SignalPtr& signal) override {
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(size, kPipeBuffer));
    for (;;) {
      const auto io = transfer(output_.get(), signal, [&](OVERLAPPED* overlapped) {
        return ReadFile(output_.get(), buffer, wanted, nullptr, overlapped);
      });
      // A write of no bytes at the other end arrives as an empty read.
      if (io.outcome == Outcome::Done && io.count == 0) continue;
      return {io.outcome, io.count, io.reason};
    }
  }

  Sent send(std::string_view bytes, const SignalPtr& signal) override {
    std::size_t written = 0;
    while (written < bytes.size()) {
      const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, kPipeBuffer));
      const auto io = transfer(input_.get(), signal, [&](OVERLAPPED* overlapped) {
        return WriteFile(input_.get(), bytes.data() + written, chunk, nullptr, overlapped);
      });
      written += io.count;
      if (io.outcome != Outcome::Done) return {io.outcome, written, io.reason};
    }
    return {Outcome::Done, written, {}};
  }

  bool exited() override { return WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0; }

  void terminate() override {
    // The job ends what the program started; the program itself is ended by
    // its own handle, which also serves when there is no job.
    if (job_) TerminateJobObject(job_.get(), 1);
    TerminateProcess(process_.get(), 1);
    WaitForSingleObject(process_.get(), INFINITE);
  }

 private:
  const Handle process_;
  const Handle job_;
  const Handle input_;   // the program's standard input, written here
  const Handle output_;  // its standard output, read here
};

// The full form of `path` and the folder that holds it.
bool fullPath(const std::wstring& path, std::wstring& full, std::wstring& folder) {
  const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return false;
  full.assign(size, L'\0');
  const DWORD n = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  if (n == 0 || n >= size) return false;
  full.resize(n);
  folder = full.substr(0, full.find_last_of(L"\\/"));
  // "C:" alone would name the drive's current directory, not its root.
  if (!folder.empty() && folder.back() == L':') folder += L'\\';
  return true;
}

// Compares two variable names as Windows does: without regard to letter case.
bool sameName(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

// This program's environment block changed as `change` says; the block
// stays sorted by name, as Windows keeps it. Entries that begin with "="
// (the current directory of each drive) are names of their own kind and
// always kept.
bool environmentFor(const ChildEnvironment& change, std::vector<wchar_t>& block) {
  std::vector<std::wstring> dropped;
  for (const auto& name : change.withheld) dropped.push_back(toWide(name));
  std::vector<std::wstring> added;
  for (const auto& [name, value] : change.added) {
    dropped.push_back(toWide(name));
    added.push_back(toWide(name + "=" + value));
  }
  const auto nameOf = [](std::wstring_view entry) { return entry.substr(0, entry.find(L'=', 1)); };
  const auto before = [](std::wstring_view a, std::wstring_view b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_LESS_THAN;
  };
  std::sort(added.begin(), added.end(), [&](const auto& a, const auto& b) { return before(nameOf(a), nameOf(b)); });
  auto next = added.begin();
  const auto append = [&](std::wstring_view entry) {
    block.insert(block.end(), entry.begin(), entry.end());
    block.push_back(L'\0');
  };
  wchar_t* strings = GetEnvironmentStringsW();
  if (strings == nullptr) return false;
  for (const wchar_t* entry = strings; *entry != L'\0';) {
    const std::wstring_view text(entry);
    const std::wstring_view name = nameOf(text);
    for (; next != added.end() && before(nameOf(*next), name); ++next) append(*next);
    const bool drop = std::any_of(dropped.begin(), dropped.end(), [&](const std::wstring& w) { return sameName(name, w); });
    if (!drop) append(text);
    entry += text.size() + 1;
  }
  FreeEnvironmentStringsW(strings);
  for (; next != added.end(); ++next) append(*next);
  // An empty block is two NULs; otherwise one NUL ends the last entry's.
  if (block.empty()) block.push_back(L'\0');
  block.push_back(L'\0');
  return true;
}

}  // namespace

ChildPipesStart startChildPipes(const std::string& path, const ChildEnvironment& environmentChange) {
  // The command line quotes the path, and no Windows file name can hold a
  // quote that would end it early.
  if (path.find('"') != std::string::npos) return ProcessError{"the path holds a double quote"};
  std::wstring full;
  std::wstring folder;
  if (!fullPath(toWide(path), full, folder)) return ProcessError{lastError()};

  Pipe input;
  Pipe output;
  if (!makePipe(true, input) || !makePipe(false, output)) return ProcessError{lastError()};
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const Handle nul = owned(CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                       OPEN_EXISTING, 0, nullptr));
  if (!nul) return ProcessError{lastError()};

  const AttributeList attributes({input.theirs.get(), output.theirs.get(), nul.get()});
  if (attributes.get() == nullptr) return ProcessError{lastError()};
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input.theirs.get();
  startup.StartupInfo.hStdOutput = output.theirs.get();
  startup.StartupInfo.hStdError = nul.get();
  startup.lpAttributeList = attributes.get();

  std::vector<wchar_t> environment;
  if (!environmentFor(environmentChange, environment)) return ProcessError{lastError()};

  std::wstring commandLine = L"\"" + full + L"\"";
  PROCESS_INFORMATION process{};
  // Suspended until it is in its job, so that nothing it starts escapes it.
  if (!CreateProcessW(full.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                      CREATE_NO_WINDOW | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT,
                      environment.data(), folder.c_str(),
                      &startup.StartupInfo, &process)) {
    return ProcessError{lastError()};
  }
  Handle program(process.hProcess);
  const Handle thread(process.hThread);
  Handle job = makeJob();
  if (job && !AssignProcessToJobObject(job.get(), program.get())) job.reset();
  if (ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
    const std::string reason = lastError();
    TerminateProcess(program.get(), 1);
    WaitForSingleObject(program.get(), INFINITE);
    return ProcessError{reason};
  }
  return std::unique_ptr<ChildPipes>(std::make_unique<WindowsChildPipes>(std::move(program), std::move(job),
                                                                        std::move(input.ours), std::move(output.ours)));
}

}  // namespace platform
