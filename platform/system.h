// Console, environment and file access: the few calls that differ between
// Windows and POSIX systems.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Puts standard input, output and error in binary mode, so that lines end in "\n"
// only and "\r" reaches the reader as typed.
void initConsole();

// Writes all of `text` to standard output, unbuffered. False on failure.
bool writeStdout(std::string_view text);

// Reads up to `size` bytes from standard input: the count, 0 at the end of
// input, or -1 on a read error.
long readStdin(char* buffer, std::size_t size);

enum class StandardStream { Output, Error };

// Writes all of `text`, UTF-8 for a person to read (help, an error in the
// arguments), to standard output or error: on a Windows console as the
// characters it holds, since the console would show UTF-8 bytes in its own
// code page; anywhere else as the bytes they are. False on failure.
bool writeMessage(StandardStream stream, std::string_view text);

// The arguments the program was started with, after its own name, as UTF-8
// text (on Windows read from the wide-character command line, so that any
// character survives); `argc` and `argv` are main's.
std::vector<std::string> programArguments(int argc, char** argv);

// The directory holding the running program file, if it can be found out.
std::optional<std::string> programDirectory();

// The folder that holds this user's settings of the program, as the
// system's conventions place it: on Windows "%APPDATA%\Quorvik UCI";
// elsewhere "$XDG_CONFIG_HOME/quorvik-uci", else "$HOME/.config/quorvik-uci".
// A variable that is unset, empty or not an absolute path is passed over
// (the XDG rule for a relative one), so that neither the current directory
// nor the root of the file system can stand in for the user's folder;
// nullopt when none gives a folder.
std::optional<std::string> userSettingsDirectory();

// `name` within `folder`, joined by the system's separator.
std::string pathIn(std::string_view folder, std::string_view name);

// An environment variable as UTF-8 text, if set.
std::optional<std::string> environmentVariable(const char* name);

// The whole content of `path` if it is a regular file of at most `maxBytes`
// that can be read. Anything else (missing, unreadable, a directory, a FIFO,
// a device, a larger file, or one that grows past the bound while it is
// read) gives nullopt, at once: nothing at the path is ever waited on.
std::optional<std::string> readRegularFile(const std::string& path, std::size_t maxBytes);

// The system the program runs on, for the debug log: its name, version and
// processor, e.g. "Linux 6.1.0-18-amd64 x86_64" or "Windows 10.0.19045 x86-64".
std::string systemDescription();

// Ends the process at once with `status`, without waiting for other threads.
[[noreturn]] void exitNow(int status);

}  // namespace platform
