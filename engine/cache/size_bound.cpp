#include "engine/cache/size_bound.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace engine::cache {
namespace {

// Room kept below the bound for the stores between two trims: a sixteenth of
// the bound, at least 16 pages (an entry takes one or two).
std::int64_t targetPages(std::int64_t maxPages) {
  return std::max<std::int64_t>(maxPages - std::max<std::int64_t>(maxPages / 16, 16), 1);
}

// The pages in use past which more is dropped than the stores added: a
// file's pages fill less as positions come and go than when it was written
// in one go, and room is kept for the pages a store may add beyond it.
std::int64_t limitPages(std::int64_t maxPages) {
  return std::max(maxPages - std::max<std::int64_t>(maxPages / 64, 4), targetPages(maxPages));
}

// The positions one transaction of a trim drops at most, so that this
// program's searches never wait long for it.
constexpr std::int64_t kBatch = 16;

// The bytes a position takes, its entries and lines and its key's index
// entries included, near enough: its texts and a share for its numbers and
// the record's own bytes. Of `p`, a row of position.
#define QUORVIK_POSITION_BYTES                                                                     \
  "(2 * (length(CAST(p.fen AS BLOB)) + length(CAST(p.base_url AS BLOB))) + 48 + "                  \
  "coalesce((SELECT sum(length(CAST(e.best_move AS BLOB)) + length(CAST(e.engine AS BLOB)) + 48) " \
  "FROM entry AS e WHERE e.position = p.id), 0) + "                                                 \
  "coalesce((SELECT sum(length(CAST(l.pv AS BLOB)) + length(CAST(l.score_type AS BLOB)) + 40) "    \
  "FROM line AS l WHERE l.position = p.id), 0))"

constexpr const char* kPositionBytes =
    "SELECT " QUORVIK_POSITION_BYTES " FROM position AS p WHERE p.fen = ?1 AND p.lines = ?2 AND p.base_url = ?3";

constexpr const char* kOldest =
    "SELECT p.id, " QUORVIK_POSITION_BYTES " FROM position AS p ORDER BY p.used LIMIT ?1";

#undef QUORVIK_POSITION_BYTES

// The number a pragma answers with.
CacheResult<std::int64_t> readNumber(sqlite::Statement& pragma) {
  auto use = pragma.use();
  auto row = use.step();
  if (!row) return row.error();
  return *row == sqlite::Row::ready ? use.integer(0) : 0;
}

}  // namespace

SizeBound::SizeBound(sqlite::Statement pageCount, sqlite::Statement freePages, sqlite::Statement positionBytes,
                     sqlite::Statement oldest, sqlite::Statement keepId, sqlite::Statement dropPosition,
                     sqlite::Statement giveBack, std::int64_t pageBytes, std::int64_t maxPages)
    : pageCount_(std::move(pageCount)),
      freePages_(std::move(freePages)),
      positionBytes_(std::move(positionBytes)),
      oldest_(std::move(oldest)),
      keepId_(std::move(keepId)),
      dropPosition_(std::move(dropPosition)),
      giveBack_(std::move(giveBack)),
      pageBytes_(pageBytes),
      maxPages_(maxPages),
      targetPages_(targetPages(maxPages)),
      limitPages_(limitPages(maxPages)) {}

CacheResult<SizeBound> SizeBound::prepare(sqlite::Connection& connection, std::int64_t maxBytes) {
  auto pageSize = connection.prepare("PRAGMA page_size");
  if (!pageSize) return pageSize.error();
  auto pageCount = connection.prepare("PRAGMA page_count");
  if (!pageCount) return pageCount.error();
  auto freePages = connection.prepare("PRAGMA freelist_count");
  if (!freePages) return freePages.error();
  auto positionBytes = connection.prepare(kPositionBytes);
  if (!positionBytes) return positionBytes.error();
  auto oldest = connection.prepare(kOldest);
  if (!oldest) return oldest.error();
  auto keepId = connection.prepare("INSERT OR IGNORE INTO spare_id (id) VALUES (?1)");
  if (!keepId) return keepId.error();
  // Entries and lines go with their position (foreign keys that cascade).
  auto dropPosition = connection.prepare("DELETE FROM position WHERE id = ?1");
  if (!dropPosition) return dropPosition.error();
  auto giveBack = connection.prepare("PRAGMA incremental_vacuum");
  if (!giveBack) return giveBack.error();

  auto bytes = readNumber(*pageSize);
  if (!bytes) return bytes.error();
  const std::int64_t pageBytes = std::max<std::int64_t>(*bytes, 1);
  return SizeBound(std::move(*pageCount), std::move(*freePages), std::move(*positionBytes), std::move(*oldest),
                   std::move(*keepId), std::move(*dropPosition), std::move(*giveBack), pageBytes,
                   std::max<std::int64_t>(maxBytes / pageBytes, 1));
}

CacheResult<std::int64_t> SizeBound::positionBytes(const CacheKey& key) {
  auto use = positionBytes_.use();
  use.bind(1, key.position).bind(2, key.lines).bind(3, key.baseUrl);
  auto row = use.step();
  if (!row) return row.error();
  return *row == sqlite::Row::ready ? use.integer(0) : 0;
}

CacheResult<std::int64_t> SizeBound::pagesInUse() {
  const auto pages = readNumber(pageCount_);
  if (!pages) return pages.error();
  const auto free = readNumber(freePages_);
  if (!free) return free.error();
  return *pages - *free;
}

std::int64_t SizeBound::excess(std::int64_t pages, std::int64_t added) const {
  if (withinTarget(pages)) return 0;
  // Past the limit, the pages the file grew by since the last trim: the
  // room dropped then is filled before more is dropped.
  return added + std::max<std::int64_t>(pages - std::max(limitPages_, settledPages_), 0) * pageBytes_;
}

std::int64_t SizeBound::overBound(std::int64_t pages) const {
  return pages > maxPages_ ? (pages - limitPages_) * pageBytes_ : 0;
}

CacheResult<SizeBound::Dropped> SizeBound::dropOldest(std::int64_t bytes) {
  Dropped dropped;
  std::vector<std::int64_t> ids;
  {
    auto oldest = oldest_.use();
    oldest.bind(1, kBatch);
    while (dropped.bytes < bytes) {
      auto row = oldest.step();
      if (!row) return row.error();
      if (*row == sqlite::Row::none) break;
      ids.push_back(oldest.integer(0));
      dropped.bytes += oldest.integer(1);
    }
  }
  for (const std::int64_t id : ids) {
    if (auto error = keepId_.use().bind(1, id).run()) return *error;
    if (auto error = dropPosition_.use().bind(1, id).run()) return *error;
  }
  dropped.positions = static_cast<std::int64_t>(ids.size());
  const auto free = readNumber(freePages_);
  if (!free) return free.error();
  if (*free > 0) {
    if (auto error = giveBack_.use().run()) return *error;
  }
  return dropped;
}

}  // namespace engine::cache
