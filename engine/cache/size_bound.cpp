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
    "SELECT " QUORVIK_POSITION_BYTES " AS bytes FROM position AS p "
    "WHERE p.fen = :fen AND p.lines = :lines AND p.base_url = :base_url";

constexpr const char* kOldest =
    "SELECT p.id AS id, " QUORVIK_POSITION_BYTES " AS bytes FROM position AS p ORDER BY p.used LIMIT :count";

#undef QUORVIK_POSITION_BYTES

// The pragma `name`, which answers with a number of that name.
template <typename Number>
CacheResult<sqlite::NamedStatement<Number>> preparePragma(sqlite::Connection& connection, const char* name) {
  const std::string sql = std::string("PRAGMA ") + name;
  return sqlite::prepareNamed(connection, sql.c_str(),
                              [name](sqlite::StatementNames& names) { return Number{names.column(name)}; });
}

// The number a pragma answers with.
template <typename Number>
CacheResult<std::int64_t> readNumber(sqlite::NamedStatement<Number>& pragma) {
  auto use = pragma.use();
  auto row = use.step();
  if (!row) return row.error();
  return *row == sqlite::Row::ready ? use.integer(pragma.value) : 0;
}

}  // namespace

SizeBound::SizeBound(NumberStatement pageCount, NumberStatement freePages,
                     sqlite::NamedStatement<PositionBytes> positionBytes, sqlite::NamedStatement<Oldest> oldest,
                     sqlite::NamedStatement<ById> keepId, sqlite::NamedStatement<ById> dropPosition,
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
  using sqlite::prepareNamed;
  using sqlite::StatementNames;
  auto pageSize = preparePragma<Number>(connection, "page_size");
  if (!pageSize) return pageSize.error();
  auto pageCount = preparePragma<Number>(connection, "page_count");
  if (!pageCount) return pageCount.error();
  auto freePages = preparePragma<Number>(connection, "freelist_count");
  if (!freePages) return freePages.error();
  auto positionBytes = prepareNamed(connection, kPositionBytes, [](StatementNames& names) {
    return PositionBytes{{names.parameter(":fen"), names.parameter(":lines"), names.parameter(":base_url")},
                         names.column("bytes")};
  });
  if (!positionBytes) return positionBytes.error();
  auto oldest = prepareNamed(connection, kOldest, [](StatementNames& names) {
    return Oldest{names.parameter(":count"), names.column("id"), names.column("bytes")};
  });
  if (!oldest) return oldest.error();
  const auto byId = [](StatementNames& names) { return ById{names.parameter(":id")}; };
  auto keepId = prepareNamed(connection, "INSERT OR IGNORE INTO spare_id (id) VALUES (:id)", byId);
  if (!keepId) return keepId.error();
  // Entries and lines go with their position (foreign keys that cascade).
  auto dropPosition = prepareNamed(connection, "DELETE FROM position WHERE id = :id", byId);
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
  const KeyParameters& at = positionBytes_.key;
  auto use = positionBytes_.use();
  use.bind(at.fen, key.position).bind(at.lines, key.lines).bind(at.baseUrl, key.baseUrl);
  auto row = use.step();
  if (!row) return row.error();
  return *row == sqlite::Row::ready ? use.integer(positionBytes_.bytes) : 0;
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
    oldest.bind(oldest_.count, kBatch);
    while (dropped.bytes < bytes) {
      auto row = oldest.step();
      if (!row) return row.error();
      if (*row == sqlite::Row::none) break;
      ids.push_back(oldest.integer(oldest_.id));
      dropped.bytes += oldest.integer(oldest_.bytes);
    }
  }
  for (const std::int64_t id : ids) {
    if (auto error = keepId_.use().bind(keepId_.id, id).run()) return *error;
    if (auto error = dropPosition_.use().bind(dropPosition_.id, id).run()) return *error;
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
