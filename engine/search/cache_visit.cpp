#include "engine/search/cache_visit.h"

#include <algorithm>
#include <string>
#include <utility>

#include "engine/output/line_text.h"
#include "engine/search/kept_answer.h"

namespace engine {

namespace {

// The budget in the log's words.
std::string budgetText(const Budget& budget) {
  switch (budget.kind()) {
    case Budget::Kind::Movetime:
      return "movetime " + std::to_string(budget.movetime());
    case Budget::Kind::Depth:
      return "depth " + std::to_string(budget.depth()) + ", nodes " + std::to_string(budget.nodes());
    case Budget::Kind::Nodes:
      break;
  }
  return "nodes " + std::to_string(budget.nodes());
}

// An answer worth giving again: one with a move to play. An answer without
// one would end every later search in the position with "bestmove 0000".
bool holdsAMove(const FixedAnswer& answer) {
  return !answer.bestMove.empty() || std::any_of(answer.lines.begin(), answer.lines.end(),
                                                 [](const AnalysisLine& line) { return !line.PV.empty(); });
}

}  // namespace

std::string cacheErrorLine(const std::string& reason) {
  return "info string Quorvik: cannot use the analysis cache: " + output::lineText(reason);
}

CacheVisit::CacheVisit(SearchCache& caches, const SearchOrder& order, output::LineWriter& out)
    : caches_(caches), out_(out), game_(order.reading.game) {
  const SearchReading& reading = order.reading;
  // A search without a cache says nothing of it: with the setting empty,
  // the log stays as it was before there was a cache.
  if (reading.analysisCache.empty()) return;
  // Without a key the search ends at the key check: the cache holds the
  // service's analysis, and there is no service to ask.
  if (!reading.service.hasKey()) {
    note("not used: no API key");
    return;
  }
  auto found = caches_.find(reading.analysisCache);
  if (!found && found.error().busy) {
    note("not used: the file is busy (" + found.error().reason + ")");
    return;
  }
  if (!found) {
    output::writeLine(out_, cacheErrorLine(found.error().reason));
    note("not used: cannot use it: " + found.error().reason);
    return;
  }
  if (!*found) {
    note("not used: it cannot be used");
    return;
  }
  cache_ = std::move(*found);
  key_ = cache::cacheKey(reading.game->position, reading.lines, reading.service.base);
}

std::optional<FixedAnswer> CacheVisit::lookup(const Budget& budget) {
  if (!cache_) return std::nullopt;
  auto found = cache_->lookup(key_, budget);
  if (!found) {
    fail(found.error());
    return std::nullopt;
  }
  if (*found && !soundAnswer(**found, game_->position, key_.lines)) {
    const auto error = cache_->forget(key_, budget);
    note(error ? "the kept answer is not sound" : "the kept answer is not sound: dropped");
    if (error) fail(*error);
    found->reset();
  }
  if (cache_) note((*found ? "answered (" : "missed (") + budgetText(budget) + ")");
  return std::move(*found);
}

void CacheVisit::store(const Budget& budget, const FixedAnswer& answer) {
  if (!cache_) return;
  if (!holdsAMove(answer)) {
    note("the answer holds no move: not stored");
    return;
  }
  auto kept = keptAnswer(answer, game_->position, key_.lines);
  if (!kept) {
    note("the answer holds a move that is not legal: not stored");
    return;
  }
  write({[this, asked = budget, kept = std::move(*kept)](cache::AnalysisCache::WriteWait wait) {
           return cache_->store(key_, asked, kept, wait);
         },
         "stored", "not stored: a move cannot be kept"});
}

std::vector<AnalysisLine> CacheVisit::deepestLines() {
  if (!cache_) return {};
  auto found = cache_->deepestLines(key_);
  if (!found) {
    fail(found.error());
    return {};
  }
  if (!found->empty() && !soundLines(*found, game_->position, key_.lines)) {
    const auto error = cache_->forgetDeepest(key_);
    note(error ? "the kept lines are not sound" : "the kept lines are not sound: dropped");
    if (error) fail(*error);
    found->clear();
  }
  if (!cache_) return {};
  note(found->empty() ? "no lines kept" : "showed the kept lines of depth " + std::to_string(depthOfAll(*found)));
  return std::move(*found);
}

void CacheVisit::storeIfDeeper(const std::vector<AnalysisLine>& lines) {
  if (!cache_) return;
  if (lines.empty()) {
    note("no complete set of lines to keep");
    return;
  }
  auto kept = keptLines(lines, game_->position);
  if (!kept) {
    note("the lines hold a move that is not legal: not stored");
    return;
  }
  const std::string depth = "the lines of depth " + std::to_string(depthOfAll(lines));
  write({[this, kept = std::move(*kept)](cache::AnalysisCache::WriteWait wait) {
           return cache_->storeIfDeeper(key_, kept, wait);
         },
         "stored " + depth, depth + " are not deeper"});
}

void CacheVisit::write(Write write) {
  const auto done = write.run(cache::AnalysisCache::WriteWait::None);
  if (!done && done.error().busy) {
    note("the file is busy: to be written after the bestmove");
    putOff_ = std::move(write);
    return;
  }
  if (!done) return fail(done.error());
  const bool written = *done == cache::AnalysisCache::Written::yes;
  stored_ = stored_ || written;
  note(written ? write.done : write.notDone);
}

void CacheVisit::finish(bool searchWaiting) {
  if (putOff_ && cache_) {
    const Write write = std::move(*putOff_);
    putOff_.reset();
    using Wait = cache::AnalysisCache::WriteWait;
    const auto done = write.run(searchWaiting ? Wait::Brief : Wait::Patient);
    if (!done && done.error().busy) {
      note("given up after the bestmove: the file stayed busy");
    } else if (!done) {
      fail(done.error());
    } else {
      const bool written = *done == cache::AnalysisCache::Written::yes;
      stored_ = stored_ || written;
      note((written ? write.done : write.notDone) + " after the bestmove");
    }
  }
  // The room for what was stored is made now, when nothing waits for it; a
  // search waiting behind this one leaves it to its own end.
  if (!stored_ || searchWaiting || !cache_) return;
  const auto dropped = cache_->trim();
  if (!dropped) return fail(dropped.error());
  if (*dropped > 0) note("dropped " + std::to_string(*dropped) + " positions used least recently, to make room");
}

std::optional<std::string> CacheVisit::takeLogLine() {
  if (done_.empty()) return std::nullopt;
  return "analysis cache: " + std::exchange(done_, {});
}

void CacheVisit::fail(const cache::CacheError& error) {
  // Another program held the file past the wait: the cache is sound, and
  // stays in use.
  if (error.busy) return note("the file is busy (" + error.reason + ")");
  if (caches_.failed(cache_)) output::writeLine(out_, cacheErrorLine(error.reason));
  cache_.reset();
  note("cannot use it: " + error.reason);
}

void CacheVisit::note(std::string what) {
  if (!done_.empty()) done_ += "; ";
  done_ += std::move(what);
}

}  // namespace engine
