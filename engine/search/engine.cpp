/*
 * Holds the settings, game and search state behind one mutex, and passes a single search slot from
 * one go to the next. Readers take copies under the lock, so a later setter affects only what is
 * read afterwards. beginSearch claims the slot or queues behind a stopped search, emitLine and
 * setLastBest record the move while it runs, and endSearch prints that move and hands the slot on.
 */
#include "engine/search/engine.h"

#include <utility>
#include <vector>

#include "engine/output/line_text.h"
#include "engine/output/lines.h"

namespace engine {

Engine::Engine(const Config& config, std::shared_ptr<const Game> start, output::LineWriter& out, DebugLog& log)
    : out_(out),
      log_(log),
      base_(config.BaseURL),
      key_(config.APIKey),
      multiPV_(config.MultiPV),
      fallbackEngine_(config.FallbackEngine),
      useClock_(config.UseClock),
      moveOverhead_(config.MoveOverhead),
      game_(std::move(start)) {
  hideKey(key_);
}

void Engine::hideKey(std::string_view key) {
  log_.hide(key);
  output::hideKey(key);
}

void Engine::setKey(std::string key) {
  // Hidden before it is stored, so no reader can get the key from the record while the log would
  // still show it; the move below also empties `key`.
  hideKey(key);
  const std::lock_guard lock(mu_);
  key_ = std::move(key);
}

void Engine::setBase(std::string base) {
  const std::lock_guard lock(mu_);
  base_ = std::move(base);
}

void Engine::setMultiPV(std::int64_t lines) {
  const std::lock_guard lock(mu_);
  multiPV_ = lines;
}

void Engine::setFallbackEngine(std::string path) {
  const std::lock_guard lock(mu_);
  fallbackEngine_ = std::move(path);
}

void Engine::setUseClock(bool on) {
  const std::lock_guard lock(mu_);
  useClock_ = on;
}

void Engine::setMoveOverhead(std::int64_t milliseconds) {
  const std::lock_guard lock(mu_);
  moveOverhead_ = milliseconds;
}

void Engine::setGame(std::shared_ptr<const Game> game) {
  const std::lock_guard lock(mu_);
  game_ = std::move(game);
}

Engine::RequestSettings Engine::requestSettings() {
  const std::lock_guard lock(mu_);
  // The service is sent the current position only; it keeps the game alive.
  return {base_, key_, multiPV_, std::shared_ptr<const chess::Position>(game_, &game_->position)};
}

Engine::ClockSettings Engine::clockSettings() {
  const std::lock_guard lock(mu_);
  return {useClock_, moveOverhead_, game_->position.whiteToMove()};
}

Engine::LocalSettings Engine::localSettings() {
  const std::lock_guard lock(mu_);
  return {fallbackEngine_, multiPV_, game_};
}

std::string Engine::fallbackEngine() {
  const std::lock_guard lock(mu_);
  return fallbackEngine_;
}

bool Engine::hasKey() {
  const std::lock_guard lock(mu_);
  return !key_.empty();
}

std::string Engine::currentFen() {
  std::shared_ptr<const Game> game;
  {
    const std::lock_guard lock(mu_);
    game = game_;
  }
  return game->position.fen();
}

void Engine::setBalance(std::string balance, std::string_view key) {
  const std::lock_guard lock(mu_);
  // Compared under the same lock as the store, so setKey cannot change the key in between.
  if (key == key_) balance_ = std::move(balance);
}

std::string Engine::balance() {
  const std::lock_guard lock(mu_);
  return balance_;
}

void Engine::setLastBest(std::string move) {
  const std::lock_guard lock(mu_);
  lastBest_ = std::move(move);
}

void Engine::emitLine(const AnalysisLine& line, platform::Clock::duration elapsed, output::LineBatch& batch) {
  // A line with an empty pv is still written but leaves the earlier best move standing.
  if (!line.PV.empty()) setLastBest(line.PV.front());
  batch.add(infoLine(line, elapsed));
}

Engine::Claim Engine::beginSearch(const SearchOrder& order) {
  const std::lock_guard lock(mu_);
  if (searching_) {
    // Chess programs send "go" right after "stop" without waiting for the
    // stopped search's bestmove, several times over when moves come quickly;
    // they count one bestmove per go, so refusing one would leave them
    // waiting forever.
    const auto& newest = queued_.empty() ? cancel_ : queued_.back().signal;
    // With A stopped and B queued, a third go is Busy until B is stopped too, then queues behind
    // it.
    if (!newest->fired()) return Claim::Busy;
    queued_.push_back(order);
    return Claim::Queued;
  }
  searching_ = true;
  cancel_ = order.signal;
  // Without this, a search that finds no move would report the previous search's move instead of
  // 0000.
  lastBest_.clear();
  return Claim::Started;
}

std::optional<SearchOrder> Engine::endSearch(const platform::SignalPtr& signal) {
  std::optional<SearchOrder> next;
  {
    const std::lock_guard lock(mu_);
    // Written under the lock together with freeing the slot, so a "go" sent
    // after the chess program read this line always finds the slot free.
    output::writeLine(out_, output::bestmoveLine(lastBest_.empty() ? "0000" : lastBest_));
    searching_ = false;
    cancel_.reset();
    // The slot changes hands within one holding of the lock, so no new go can slip in ahead of the
    // queue. The returned search must reach endSearch in turn, or the slot stays held.
    if (!queued_.empty()) {
      next = std::move(queued_.front());
      queued_.pop_front();
      searching_ = true;
      cancel_ = next->signal;
      lastBest_.clear();
    }
  }
  // By now cancel_ may be the next search's signal, so the ended one is fired through the
  // parameter.
  signal->fire();  // ends this search's credit ticker
  return next;
}

void Engine::stopSearch() {
  // Copied under the lock and fired after it, so nothing that firing sets off runs while mu_ is
  // held. Stopped orders stay queued, since each still owes a bestmove.
  std::vector<platform::SignalPtr> signals;
  {
    const std::lock_guard lock(mu_);
    if (cancel_) signals.push_back(cancel_);
    for (const auto& waiting : queued_) signals.push_back(waiting.signal);
  }
  for (const auto& signal : signals) signal->fire();
}

bool Engine::searching() {
  const std::lock_guard lock(mu_);
  return searching_;
}

}  // namespace engine
