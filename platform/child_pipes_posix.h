// The pipes of a program started on a POSIX system (child_process_posix.cpp):
// bytes moved through them with waits on the descriptors bound to a
// cancellation signal, and the program's end.
#pragma once

#include <sys/types.h>

#include <memory>

#include "platform/child_pipes.h"
#include "platform/posix_descriptor.h"

namespace platform::posix {

// The running program `pid`, written through `input` (its standard input)
// and read through `output` (its standard output), both non-blocking.
std::unique_ptr<ChildPipes> childPipes(pid_t pid, Descriptor input, Descriptor output);

}  // namespace platform::posix
