// The analysis service as the search frame's backend.
#pragma once

#include "engine/search/search_backend.h"
#include "engine/service/analysis.h"
#include "engine/service/service_delay.h"
#include "engine/service/stream.h"

namespace engine::service {

class ServiceBackend final : public SearchBackend {
 public:
  // `engine` must outlive every search.
  explicit ServiceBackend(Engine& engine) : engine_(engine) {}

  SearchEnd fixedBudget(const SearchOrder& order) override { return search(engine_, order, delay_); }
  SearchEnd streamed(const SearchOrder& order) override { return searchInfinite(engine_, order); }

 private:
  Engine& engine_;
  ServiceDelay delay_;  // across searches, for budgets from the clock
};

}  // namespace engine::service
