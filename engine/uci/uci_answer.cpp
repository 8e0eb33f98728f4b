#include "engine/uci/uci_answer.h"

#include "engine/settings/option_lines.h"

#ifndef QUORVIK_VERSION
#error "QUORVIK_VERSION must be defined by the build"
#endif

namespace engine {

void writeUciAnswer(output::LineWriter& out) {
  output::LineBatch answer(out);
  answer.add("id name Quorvik UCI " QUORVIK_VERSION);
  answer.add("id author Quorvik");
  for (const auto& option : settings::optionLines()) answer.add(option);
  answer.add("uciok");
  answer.flush();
}

}  // namespace engine
