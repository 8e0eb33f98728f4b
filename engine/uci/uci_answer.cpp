#include "engine/uci/uci_answer.h"

#ifndef QUORVIK_VERSION
#error "QUORVIK_VERSION must be defined by the build"
#endif
#ifndef QUORVIK_DEFAULT_BASE_URL
#error "QUORVIK_DEFAULT_BASE_URL must be defined by the build"
#endif

namespace engine {

void writeUciAnswer(output::LineWriter& out) {
  // The announced defaults are fixed, whatever the environment or the
  // settings file set. New options go at the end, so that the lines before
  // stay as chess programs saw them.
  static constexpr const char* kOptions[] = {
      "option name APIKey type string default ",
      "option name BaseURL type string default " QUORVIK_DEFAULT_BASE_URL,
      "option name MultiPV type spin default 1 min 1 max 5",
      "option name LogFile type string default ",
      "option name FallbackEngine type string default ",
      "option name UseClock type check default false",
      "option name MoveOverhead type spin default 100 min 0 max 5000",
  };
  output::LineBatch answer(out);
  answer.add("id name Quorvik UCI " QUORVIK_VERSION);
  answer.add("id author Quorvik");
  for (const char* option : kOptions) answer.add(option);
  answer.add("uciok");
  answer.flush();
}

}  // namespace engine
