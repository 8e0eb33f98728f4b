// The analysis service as the search frame's backend.
#pragma once

#include <cstdint>
#include <string>

#include "engine/search/search_backend.h"
#include "engine/search/search_writers.h"
#include "engine/service/analysis.h"
#include "engine/service/credits.h"
#include "engine/service/service_delay.h"
#include "engine/service/stream.h"

namespace engine::service {

class ServiceBackend final : public SearchBackend {
 public:
  // The writers must outlive every search; `current` gives the access in
  // force for the balance.
  ServiceBackend(const SearchWriters& to, CurrentAccess current)
      : to_(to), balance_(std::move(current), to.log), fetches_(balance_) {}

  std::int64_t delay() override { return delay_.current(); }
  SearchEnd fixedBudget(const SearchOrder& order, const AskedBudget& budget) override {
    return search(order, budget, to_, balance_, delay_);
  }
  SearchEnd streamed(const SearchOrder& order, StreamedLines& lines) override {
    return searchInfinite(order, lines, to_, balance_);
  }
  void keyChanged(const std::string& key) override {
    balance_.keySet(key);
    fetches_.start();
  }

 private:
  const SearchWriters to_;
  Balance balance_;
  BalanceFetches fetches_;
  ServiceDelay delay_;  // across searches, for budgets from the clock
};

}  // namespace engine::service
