// The program's name and version, as the uci answer, the debug log and
// "--version" give them.
#pragma once

#ifndef QUORVIK_VERSION
#error "QUORVIK_VERSION must be defined by the build"
#endif

namespace engine {

inline constexpr char kProgramName[] = "Quorvik UCI " QUORVIK_VERSION;

}  // namespace engine
