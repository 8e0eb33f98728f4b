#include "engine/search/search_slot.h"

#include <utility>
#include <vector>

#include "engine/output/lines.h"

namespace engine {

SearchSlot::Claim SearchSlot::beginSearch(const SearchOrder& order) {
  const std::lock_guard lock(mu_);
  if (searching_) {
    // Chess programs send "go" right after "stop" without waiting for the
    // stopped search's bestmove, several times over when moves come quickly;
    // they count one bestmove per go, so refusing one would leave them
    // waiting forever.
    const auto& newest = queued_.empty() ? cancel_ : queued_.back().signal;
    if (!newest->fired()) return Claim::Busy;
    queued_.push_back(order);
    return Claim::Queued;
  }
  searching_ = true;
  cancel_ = order.signal;
  best_ = {};
  return Claim::Started;
}

std::optional<SearchOrder> SearchSlot::endSearch(const platform::SignalPtr& signal) {
  std::optional<SearchOrder> next;
  {
    const std::lock_guard lock(mu_);
    // Written under the lock together with freeing the slot, so a "go" sent
    // after the chess program read this line always finds the slot free.
    output::writeLine(out_, output::bestmoveLine(best_.move().empty() ? "0000" : best_.move()));
    searching_ = false;
    cancel_.reset();
    if (!queued_.empty()) {
      next = std::move(queued_.front());
      queued_.pop_front();
      searching_ = true;
      cancel_ = next->signal;
      best_ = {};
    }
  }
  signal->fire();  // ends this search's credit ticker
  return next;
}

void SearchSlot::stopSearch() {
  std::vector<platform::SignalPtr> signals;
  {
    const std::lock_guard lock(mu_);
    if (cancel_) signals.push_back(cancel_);
    for (const auto& waiting : queued_) signals.push_back(waiting.signal);
  }
  for (const auto& signal : signals) signal->fire();
}

void SearchSlot::setBestMove(std::string move) {
  const std::lock_guard lock(mu_);
  best_.named(std::move(move));
}

void SearchSlot::lineCame(std::int64_t multipv, std::string move) {
  const std::lock_guard lock(mu_);
  best_.lineCame(multipv, std::move(move));
}

}  // namespace engine
