// The one engine record: settings in force, current game, credit balance,
// last best move and the single search slot. Its lock is its own: everything
// else works through the operations below, none of which waits on the
// network or calls out while holding it.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "chess/position.h"
#include "engine/search/game_position.h"
#include "engine/log/debug_log.h"
#include "engine/output/line_writer.h"
#include "engine/search/analysis_line.h"
#include "engine/search/search_backend.h"
#include "engine/settings/settings.h"
#include "platform/cancel_signal.h"

namespace engine {

class Engine {
 public:
  // Every line of the program goes to `out`, and what it does to `log`; both
  // must outlive the record.
  Engine(const Config& config, std::shared_ptr<const Game> start, output::LineWriter& out, DebugLog& log);
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Where every line goes (through output::writeLine and output::LineBatch).
  output::LineWriter& out() { return out_; }
  // The debug log, for what the program does besides reading and writing lines.
  DebugLog& log() { return log_; }

  // Keeps `key` out of the log and the output for the rest of the run
  // (DebugLog::hide, output::hideKey).
  void hideKey(std::string_view key);

  // Settings and game, written by the command loop only. Every key the
  // record is given is hidden (hideKey).
  void setKey(std::string key);
  void setBase(std::string base);
  void setMultiPV(std::int64_t lines);
  void setFallbackEngine(std::string path);
  void setUseClock(bool on);
  void setMoveOverhead(std::int64_t milliseconds);
  void setGame(std::shared_ptr<const Game> game);

  // What a request to the service needs, taken in one holding of the lock.
  // The game is never changed once stored, so it is read without the lock.
  struct RequestSettings {
    std::string base;
    std::string key;
    std::int64_t multiPV = 1;
    std::shared_ptr<const chess::Position> game;  // the current position of the game
  };
  RequestSettings requestSettings();

  // What decides whether and how a search is budgeted by the clock, taken in
  // one holding of the lock.
  struct ClockSettings {
    bool useClock = false;
    std::int64_t moveOverhead = kDefaultMoveOverhead;
    bool whiteToMove = true;  // in the current position
  };
  ClockSettings clockSettings();
  bool hasKey();

  // What a search handed to the local engine needs, taken in one holding of
  // the lock.
  struct LocalSettings {
    std::string path;  // the FallbackEngine setting; empty for none
    std::int64_t multiPV = 1;
    std::shared_ptr<const Game> game;
  };
  LocalSettings localSettings();
  std::string fallbackEngine();
  // The current position as FEN text.
  std::string currentFen();

  // The balance text last received from the service; empty until one was
  // received, or when the last reply had none. A balance fetched with `key`
  // is dropped when another key has been set since, so that a slow fetch
  // for an old key never overwrites the balance of the new one.
  void setBalance(std::string balance, std::string_view key);
  std::string balance();

  // The running search's best move, reported by bestmove at its end step.
  void setLastBest(std::string move);
  // Adds one analysis line, `elapsed` after its search's go line, to `batch`;
  // its pv's first move becomes the last best move.
  void emitLine(const AnalysisLine& line, platform::Clock::duration elapsed, output::LineBatch& batch);

  // The search slot, for the search frame.
  enum class Claim { Started, Queued, Busy };
  // Started: the slot was free and `order` holds it now, its last best move
  // cleared. A slot held by a search that was already stopped is no refusal:
  // Queued puts `order` in line behind it, to be handed the slot by the end
  // step of the one before. Busy, with nothing changed, when the newest
  // search, running or waiting, was not stopped.
  Claim beginSearch(const SearchOrder& order);
  // The end step of the search that holds the slot: writes its bestmove and
  // frees the slot, or hands it to the first search in line, which is
  // returned; then fires `signal`, the ended search's own.
  std::optional<SearchOrder> endSearch(const platform::SignalPtr& signal);
  // Fires the signals of the running search and of those in line behind it,
  // without waiting for them.
  void stopSearch();
  // Whether a search holds the slot.
  bool searching();

 private:
  output::LineWriter& out_;
  DebugLog& log_;

  // Each field below is read and written only while `mu_` is held.
  std::mutex mu_;
  std::string base_;
  std::string key_;
  std::int64_t multiPV_ = 1;
  std::string fallbackEngine_;
  bool useClock_ = false;
  std::int64_t moveOverhead_ = kDefaultMoveOverhead;
  std::shared_ptr<const Game> game_;
  std::string balance_;
  std::string lastBest_;
  bool searching_ = false;
  platform::SignalPtr cancel_;       // the running search's signal; firing it cancels
  std::deque<SearchOrder> queued_;  // oldest first
};

}  // namespace engine
