/*
 * Joins a fixed prefix to lineText's result, so a line may exceed kMaxTextBytes by that prefix;
 * the line feed is left to writeLine or LineBatch.
 */
#include "engine/output/lines.h"

#include "engine/output/line_text.h"

namespace engine::output {

std::string errorLine(std::string_view message) { return "info string Quorvik error: " + lineText(message); }

std::string streamErrorLine(std::string_view message) { return "info string Quorvik stream: " + lineText(message); }

std::string bestmoveLine(std::string_view move) { return "bestmove " + lineText(move); }

}  // namespace engine::output
