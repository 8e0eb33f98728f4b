// Streamed analysis: analysis lines passed on as the service sends them.
#pragma once

#include "engine/search/search_backend.h"
#include "engine/search/search_end.h"
#include "engine/search/search_order.h"
#include "engine/search/search_writers.h"
#include "engine/service/credits.h"

namespace engine::service {

// The body of a "go infinite": relays the event stream, its analysis lines
// handed to `lines` timed from the go line, until the service ends it
// (EndedByService), it fails, or the search's signal fires (Stopped). Its
// credit ticker ends with the stream, while the frame holds the search
// until it is stopped.
SearchEnd searchInfinite(const SearchOrder& order, StreamedLines& lines, const SearchWriters& to, Balance& balance);

}  // namespace engine::service
