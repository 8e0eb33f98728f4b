// How a search's backend came to its end, for the search frame to say.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "engine/analysis/fixed_answer.h"

namespace engine {

// Why a search could not be done, shown as one line by the frame.
struct SearchFailure {
  enum class Kind {
    NoKey,        // there is no API key: no request was made
    Request,      // the request could not be made or sent, or no reply came
    Reply,        // the reply was an error: a status other than 200, or unreadable
    Stream,       // reading the event stream failed
    Deadline,     // the clock's deadline passed before the reply; `movetime` was asked
    LocalEngine,  // the local engine could not serve; `text` says how
  };
  Kind kind;
  std::string text;
  long status = 0;  // Reply: the HTTP status (200 for a reply that could not be read)
  // Deadline: the movetime the service was asked for, the move's budget; a
  // local engine that takes over is given it, within what the clock has left
  // when its go is sent.
  std::int64_t movetime = 0;
};

// How a mode body came to its end.
struct SearchEnd {
  enum class How {
    Completed,       // the search's lines were written; `answer` is the service's, if it answered
    Failed,          // see `failure`
    EndedByService,  // the event stream ended on the service's side
    Stopped,         // the search's signal fired; nothing is to be said
  };
  How how;
  SearchFailure failure{};  // with Failed only
  // With Completed, when the service answered: kept in the analysis cache.
  std::optional<FixedAnswer> answer{};

  static SearchEnd completed() { return {How::Completed}; }
  static SearchEnd answered(FixedAnswer answer) { return {How::Completed, {}, std::move(answer)}; }
  static SearchEnd failed(SearchFailure::Kind kind, std::string text, long status = 0) {
    return {How::Failed, {kind, std::move(text), status}};
  }
  static SearchEnd deadlinePassed(std::string text, std::int64_t movetime) {
    return {How::Failed, {SearchFailure::Kind::Deadline, std::move(text), 0, movetime}};
  }
  static SearchEnd endedByService() { return {How::EndedByService}; }
  static SearchEnd stopped() { return {How::Stopped}; }
};

}  // namespace engine
