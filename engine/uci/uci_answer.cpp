/*
 * Builds the answer in one batch and flushes it once, after "uciok", the line by which a chess
 * program knows the answer is complete.
 */
#include "engine/uci/uci_answer.h"

#include <string>

#include "engine/base/program_name.h"
#include "engine/settings/option_lines.h"

namespace engine {

void writeUciAnswer(output::LineWriter& out) {
  output::LineBatch answer(out);
  answer.add(std::string("id name ") + kProgramName);
  answer.add("id author Quorvik");
  for (const auto& option : settings::optionLines()) answer.add(option);
  answer.add("uciok");
  answer.flush();
}

}  // namespace engine
