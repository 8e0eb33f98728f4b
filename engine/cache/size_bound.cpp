#include "engine/cache/size_bound.h"

#include <algorithm>
#include <utility>

namespace engine::cache {
namespace {

// Room kept below the bound for the stores until the next trim: a
// sixteenth of the bound, at least 16 pages (an entry takes one or two).
std::int64_t targetPages(std::int64_t maxPages) {
  return std::max<std::int64_t>(maxPages - std::max<std::int64_t>(maxPages / 16, 16), 1);
}

// A position with its entries and lines takes a fraction of a page, and a
// page is freed only once all its rows are gone: several positions are
// dropped for each page to free.
constexpr std::int64_t kPositionsPerPage = 4;
constexpr std::int64_t kFewestDropped = 8;

// The number a pragma answers with.
CacheResult<std::int64_t> readNumber(sqlite::Statement& pragma) {
  auto use = pragma.use();
  auto row = use.step();
  if (!row) return row.error();
  return *row ? use.integer(0) : 0;
}

}  // namespace

SizeBound::SizeBound(sqlite::Statement pageCount, sqlite::Statement freePages, sqlite::Statement dropOldest,
                     sqlite::Statement giveBack, std::int64_t maxPages)
    : pageCount_(std::move(pageCount)),
      freePages_(std::move(freePages)),
      dropOldest_(std::move(dropOldest)),
      giveBack_(std::move(giveBack)),
      maxPages_(maxPages),
      targetPages_(targetPages(maxPages)) {}

CacheResult<SizeBound> SizeBound::prepare(sqlite::Connection& connection, std::int64_t maxBytes) {
  auto pageSize = connection.prepare("PRAGMA page_size");
  if (!pageSize) return pageSize.error();
  auto pageCount = connection.prepare("PRAGMA page_count");
  if (!pageCount) return pageCount.error();
  auto freePages = connection.prepare("PRAGMA freelist_count");
  if (!freePages) return freePages.error();
  // Entries and lines go with their position (foreign keys that cascade).
  auto dropOldest = connection.prepare(
      "DELETE FROM position WHERE id IN "
      "(SELECT id FROM position WHERE id <> ?1 ORDER BY used LIMIT ?2)");
  if (!dropOldest) return dropOldest.error();
  auto giveBack = connection.prepare("PRAGMA incremental_vacuum");
  if (!giveBack) return giveBack.error();

  auto bytes = readNumber(*pageSize);
  if (!bytes) return bytes.error();
  const std::int64_t maxPages = std::max<std::int64_t>(maxBytes / std::max<std::int64_t>(*bytes, 1), 1);
  return SizeBound(std::move(*pageCount), std::move(*freePages), std::move(*dropOldest), std::move(*giveBack),
                   maxPages);
}

std::optional<CacheError> SizeBound::enforce(std::int64_t kept) {
  std::int64_t pages = 0;
  while (true) {
    const auto counted = readNumber(pageCount_);
    if (!counted) return counted.error();
    pages = *counted;
    const auto free = readNumber(freePages_);
    if (!free) return free.error();
    const std::int64_t excess = pages - *free - targetPages_;
    if (excess <= 0) break;
    auto drop = dropOldest_.use();
    drop.bind(1, kept).bind(2, std::max(excess * kPositionsPerPage, kFewestDropped));
    if (auto error = drop.run()) return error;
    if (drop.changes() == 0) break;  // only the position just stored is left
  }
  if (pages <= maxPages_) return std::nullopt;
  return giveBack_.use().run();
}

}  // namespace engine::cache
