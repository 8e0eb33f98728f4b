#include "engine/service/stream.h"

#include <string>
#include <string_view>
#include <utility>

#include "engine/engine.h"
#include "engine/line_splitter.h"
#include "engine/output.h"
#include "engine/service/credits.h"
#include "engine/service/replies.h"
#include "engine/service/request.h"
#include "engine/text.h"

namespace engine::service {

namespace {

constexpr std::string_view kDataPrefix = "data: ";

// Adds the lines an event calls for to `out`; an analysis line counts its
// time as `elapsed`.
void handleEvent(Engine& engine, std::string_view rawLine, platform::Clock::duration elapsed,
                 output::LineBatch& out) {
  const std::string_view line = text::trim(rawLine);
  if (line.substr(0, kDataPrefix.size()) != kDataPrefix) return;
  const auto decoded = decodeStreamEvent(line.substr(kDataPrefix.size()));
  if (!decoded.error.empty()) return;
  const StreamEvent& event = decoded.event;
  if (event.Type == "info") {
    engine.emitLine(event.Line, elapsed, out);
  } else if (event.Type == "error") {
    if (!event.Message.empty()) out.add(output::errorLine(event.Message));
  } else if (event.Type == "final") {
    if (!event.Bestmove.empty()) engine.setLastBest(event.Bestmove);
  }
}

// Reads the body to its end and hands on each line; `error` gets the text of
// a reading error. The lines of the events that arrived together are written
// together, with the time they arrived.
StreamEnd relayEvents(Engine& engine, platform::HttpStream& stream, platform::Clock::time_point goRead,
                      std::string& error) {
  LineSplitter lines;
  output::LineBatch out;
  std::string chunk;
  for (;;) {
    chunk.clear();
    platform::HttpError failure;
    const auto result = stream.read(chunk, failure);
    const auto elapsed = platform::Clock::now() - goRead;
    if (result == platform::HttpStream::Read::Data) {
      lines.append(chunk);
      while (const auto line = lines.next()) handleEvent(engine, *line, elapsed, out);
      out.flush();
      if (lines.overflowed()) {
        error = "stream line longer than " + std::to_string(LineSplitter::kMaxLine) + " bytes";
        return StreamEnd::Failed;
      }
      continue;
    }
    // Whatever came after the last line feed still counts as a line.
    if (const auto line = lines.rest()) handleEvent(engine, *line, elapsed, out);
    out.flush();
    if (result == platform::HttpStream::Read::End) return StreamEnd::ByService;
    if (failure.cancelled()) return StreamEnd::Stopped;
    error = std::move(failure.text);
    return StreamEnd::Failed;
  }
}

}  // namespace

StreamEnd searchInfinite(Engine& engine, const platform::SignalPtr& signal, platform::Clock::time_point goRead) {
  startCreditTicker(engine, signal);

  const std::string body = encodeAnalysisRequest(positionRequest(engine));

  const auto prepared = prepareRequest(engine, "/api/engine/stream", "text/event-stream", &body);
  if (!prepared) {
    output::writeLine(output::errorLine(prepared.error().text));
    return StreamEnd::Failed;
  }
  auto opened = platform::httpOpenStream(*prepared, signal);
  if (!opened) {
    if (opened.error().cancelled()) return StreamEnd::Stopped;
    output::writeLine(output::errorLine(opened.error().text));
    return StreamEnd::Failed;
  }
  platform::HttpStream& stream = **opened;
  if (stream.status() != 200) {
    output::writeLine(output::errorLine("HTTP " + std::to_string(stream.status())));
    return StreamEnd::Failed;
  }
  std::string error;
  const StreamEnd end = relayEvents(engine, stream, goRead, error);
  // A stop that came while the stream was ending wins: nothing is said.
  if (signal->fired()) return StreamEnd::Stopped;
  if (end == StreamEnd::Failed) output::writeLine(output::streamErrorLine(error));
  return end;
}

}  // namespace engine::service
