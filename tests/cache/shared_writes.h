// The writes of one program (or thread) sharing a cache file with others,
// and the check that none of them was lost.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/cache/analysis_cache.h"

namespace cachetest {

// The service name that every writer stores under as well as its own.
inline constexpr const char* kSharedService = "https://shared.example.test";

// Stores `count` positions under `service`, each looked up again at once,
// and the same positions under kSharedService; what failed, or "".
// `beforeEach` runs before each position's writes.
std::string writeShare(engine::cache::AnalysisCache& cache, const std::string& service, std::int64_t count,
                       const std::function<void()>& beforeEach = [] {});

// Whether every position that writeShare stored under `service`, and under
// kSharedService, is found with its answer; what is missing, or "".
std::string checkShare(engine::cache::AnalysisCache& cache, const std::string& service, std::int64_t count);

}  // namespace cachetest
