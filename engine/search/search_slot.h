// The single search slot: which search runs, the searches in line behind a
// stopped one, and the running search's best move, written with its
// bestmove. Its lock is its own; nothing here waits on the network or calls
// out while holding it.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "engine/output/line_writer.h"
#include "engine/search/best_so_far.h"
#include "engine/search/search_writers.h"
#include "engine/search/search_order.h"
#include "platform/cancel_signal.h"

namespace engine {

class SearchSlot final : public BestMoveSink {
 public:
  // The bestmove lines go to `out`, which must outlive the slot.
  explicit SearchSlot(output::LineWriter& out) : out_(out) {}
  SearchSlot(const SearchSlot&) = delete;
  SearchSlot& operator=(const SearchSlot&) = delete;

  enum class Claim { Started, Queued, Busy };
  // Started: the slot was free and `order` holds it now, its best move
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

  // The running search's best move so far, reported by bestmove at its end step.
  void setBestMove(std::string move) override;
  void lineCame(std::int64_t multipv, std::string move) override;

 private:
  output::LineWriter& out_;

  // Each field below is read and written only while `mu_` is held.
  std::mutex mu_;
  BestSoFar best_;
  bool searching_ = false;
  platform::SignalPtr cancel_;       // the running search's signal; firing it cancels
  std::deque<SearchOrder> queued_;  // oldest first
};

}  // namespace engine
