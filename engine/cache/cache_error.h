// Why a call on the analysis cache failed: the database's own words or the
// cache's, fit to follow "cannot use the analysis cache: ". A file that
// another program held past the wait is busy, not unusable: the cache is
// sound and the next call may succeed.
#pragma once

#include <string>

#include "core/result.h"

namespace engine::cache {

struct CacheError {
  std::string reason;
  bool busy = false;  // another program held a lock the call needed
};

template <typename Value>
using CacheResult = core::Result<Value, CacheError>;

}  // namespace engine::cache
