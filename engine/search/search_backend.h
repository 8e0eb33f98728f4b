// What a search is asked for, how it can end, and the mode bodies that the
// search frame runs: the frame keeps the slot and writes bestmove, a backend
// does the searching.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "engine/search/clock_budget.h"
#include "engine/search/go_limits.h"
#include "platform/cancel_signal.h"

namespace engine {

// One search as its go line asked for it.
struct SearchOrder {
  platform::SignalPtr signal;  // fired by stop, position, ucinewgame, quit and the end step
  GoLimits limits;
  platform::Clock::time_point goRead;  // the time of its analysis lines counts from here
  // Set when UseClock budgets the search by the side to move's clock.
  std::optional<SearchClock> clock;
};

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
    Completed,       // the search's lines were written
    Failed,          // see `failure`
    EndedByService,  // the event stream ended on the service's side
    Stopped,         // the search's signal fired; nothing is to be said
  };
  How how;
  SearchFailure failure{};  // with Failed only

  static SearchEnd completed() { return {How::Completed}; }
  static SearchEnd failed(SearchFailure::Kind kind, std::string text, long status = 0) {
    return {How::Failed, {kind, std::move(text), status}};
  }
  static SearchEnd deadlinePassed(std::string text, std::int64_t movetime) {
    return {How::Failed, {SearchFailure::Kind::Deadline, std::move(text), 0, movetime}};
  }
  static SearchEnd endedByService() { return {How::EndedByService}; }
  static SearchEnd stopped() { return {How::Stopped}; }
};

// The two mode bodies. Each runs on the search task, writes its analysis
// lines and sets the record's last best move, and returns once its search
// is over or its signal has fired; the frame writes the rest.
class SearchBackend {
 public:
  virtual ~SearchBackend() = default;
  // A "go" without "infinite": nodes, depth or movetime.
  virtual SearchEnd fixedBudget(const SearchOrder& order) = 0;
  // A "go infinite": lines passed on until the stream ends or the signal fires.
  virtual SearchEnd streamed(const SearchOrder& order) = 0;
};

// The local engine that answers a search the service could not answer.
class LocalBackend {
 public:
  virtual ~LocalBackend() = default;
  // Runs `order` on the local engine named by the FallbackEngine setting,
  // started on first need and kept for later searches: writes its analysis
  // lines and sets the record's last best move. Returns once the engine has
  // answered, or once the signal has fired and the engine has been stopped;
  // Failed (LocalEngine) when it cannot serve.
  virtual SearchEnd takeOver(const SearchOrder& order) = 0;
  // A search on the clock has begun, which the engine may have to take over
  // at its deadline: the engine is started and made ready now, on a task of
  // its own beside the service's request, until it is ready, fails, or the
  // signal fires. A failure is said by a take-over, if one comes.
  virtual void prepare(const SearchOrder& order) = 0;
  // The FallbackEngine setting changed: an engine started from another path
  // is ended, at once or when the search it serves is over.
  virtual void settingChanged() = 0;
  // The program is ending: the engine process is ended at once, and none is
  // started any more.
  virtual void end() = 0;
};

}  // namespace engine
