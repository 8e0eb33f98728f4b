// The system-specific commands of the test child program.
#pragma once

#include <optional>
#include <string>

// The answer to `word` with `argument`, or nullopt when `word` is not one of
// this system's commands. "pid" gives the process id, "inherited" the
// descriptors or handles beyond the standard ones, "grandchild" starts a copy
// of this program that hangs holding standard output, "signals" (POSIX)
// describes the signal settings.
std::optional<std::string> systemCommand(const std::string& word, const std::string& argument);

// Makes the standard streams carry bytes as they are, so that lines end as
// the commands say on every system.
void useBinaryStreams();

// Hangs until killed.
[[noreturn]] void hang();
