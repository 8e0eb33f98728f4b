#include "engine/cache/analysis_cache.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "engine/analysis/pv_text.h"
#include "engine/cache/cache_schema.h"
#include "engine/cache/cache_statements.h"
#include "engine/cache/size_bound.h"
#include "engine/cache/sqlite_connection.h"
#include "engine/cache/sqlite_transaction.h"

namespace engine::cache {
namespace {

using namespace std::chrono_literals;

// The opening waits this long for another program making the same new
// file; the cache's own writes take a fraction of a millisecond.
constexpr auto kOpeningWait = 1000ms;

// The entry kind of an infinite analysis's deepest lines, beside the budget
// kinds (1 to 3).
constexpr std::int64_t kDeepestKind = 4;

// Whether something other than a regular file lies at `path` (UTF-8): a
// folder, a device or a pipe. SQLite would take it, write the cache into
// it and make its journal files beside it, in /dev for /dev/null.
bool holdsNoRegularFile(const std::string& path) {
  std::error_code error;
  const auto status = std::filesystem::status(std::filesystem::path(std::u8string(path.begin(), path.end())), error);
  return !error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status);
}

void bindKey(sqlite::Statement::Use& use, const KeyParameters& at, const CacheKey& key) {
  use.bind(at.fen, key.position).bind(at.lines, key.lines).bind(at.baseUrl, key.baseUrl);
}

// A pv is kept as its text (pv_text.h), which gives the same moves back
// only when none is empty or holds a blank.
bool storable(const std::vector<AnalysisLine>& lines) {
  return std::all_of(lines.begin(), lines.end(), [](const AnalysisLine& line) {
    return std::all_of(line.PV.begin(), line.PV.end(),
                       [](const std::string& move) { return !move.empty() && move.find(' ') == std::string::npos; });
  });
}

// The writes' turn, taken by one write at a time and waited for as long as
// the write allows (a mutex and a condition, which every thread checker
// follows, rather than a timed mutex).
class WriteTurn {
 public:
  // Takes the turn once it is free, waiting `wait` at most; false when it
  // did not come.
  bool take(std::chrono::milliseconds wait) {
    std::unique_lock lock(mu_);
    if (!freed_.wait_for(lock, wait, [this] { return !taken_; })) return false;
    taken_ = true;
    return true;
  }
  void give() {
    {
      const std::lock_guard lock(mu_);
      taken_ = false;
    }
    freed_.notify_all();
  }
  // Waits `wait` at most for the turn to be free, without taking it.
  void waitFree(std::chrono::milliseconds wait) {
    std::unique_lock lock(mu_);
    freed_.wait_for(lock, wait, [this] { return !taken_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable freed_;
  bool taken_ = false;
};

AnalysisLine readLine(const sqlite::Statement::Use& use, const LineColumns& at) {
  return AnalysisLine{use.integer(at.depth),
                      use.integer(at.multipv),
                      use.integer(at.nodes),
                      {use.text(at.scoreType), use.integer(at.scoreValue)},
                      pvMoves(use.text(at.pv))};
}

}  // namespace

struct AnalysisCache::Store {
  Store(sqlite::Connection connection, sqlite::WriteTransaction::Statements transactions, SizeBound sizeBound,
        CacheStatements statements)
      : connection(std::move(connection)),
        transactions(std::move(transactions)),
        sizeBound(std::move(sizeBound)),
        statements(std::move(statements)) {}

  sqlite::Connection connection;
  sqlite::WriteTransaction::Statements transactions;
  SizeBound sizeBound;
  CacheStatements statements;
  std::mutex connectionMutex;  // one call at a time on the connection
  // The writes take turns, one at a time: a write that waits for another
  // program's lock holds the turn (but not the connection), so that no
  // write of a later search passes an answer put off before it.
  WriteTurn writes;
  // Each of these is read and written under connectionMutex only.
  std::int64_t added = 0;   // the bytes stored since the last trim, less those dropped beyond what was due
  std::int64_t adding = 0;  // the bytes the write under way stores

  // Runs `body` in a write transaction once the lock is had, as `wait`
  // allows; a body that gives Written::no writes nothing.
  template <typename Body>
  CacheResult<Written> write(WriteWait wait, const Body& body);
  // As write, for a write that nothing waits for and that nothing waits
  // for in turn: tried again every millisecond for up to kPatientWait,
  // keeping neither the connection nor the writes' turn between tries.
  template <typename Body>
  CacheResult<Written> writeUnawaited(const Body& body);
  // The connection for a read.
  std::unique_lock<std::mutex> readTurn();
  std::optional<CacheError> markUsedAfterHit(const CacheKey& key);
  std::optional<CacheError> replaceEntry(const CacheKey& key, std::int64_t kind, const Budget& budget,
                                         const std::vector<AnalysisLine>& lines, const std::string& bestMove,
                                         const std::string& engine);
};

AnalysisCache::AnalysisCache(std::unique_ptr<Store> store) : store_(std::move(store)) {}
AnalysisCache::~AnalysisCache() = default;

CacheResult<std::unique_ptr<AnalysisCache>> AnalysisCache::open(const std::string& path, std::int64_t maxBytes) {
  // The system's file names end at a NUL: the name before it is another
  // file, which must be neither opened nor made.
  if (path.find('\0') != std::string::npos) return CacheError{"the path holds a NUL character"};
  if (holdsNoRegularFile(path)) return CacheError{"the path names no regular file"};
  auto connection = sqlite::Connection::open(path);
  if (!connection) return connection.error();
  connection->setBusyTimeout(kOpeningWait);
  if (connection->readOnly()) return CacheError{"the file cannot be written"};
  if (auto error = prepareSchema(*connection)) return *error;
  // In write-ahead-log mode a commit is safe without waiting for the disk;
  // a power cut can lose the last commits, never the file.
  if (auto error = connection->execute("PRAGMA foreign_keys = ON; PRAGMA synchronous = NORMAL; "
                                       "PRAGMA journal_size_limit = 4194304")) {
    return *error;
  }

  auto transactions = sqlite::WriteTransaction::Statements::prepare(*connection);
  if (!transactions) return transactions.error();
  auto sizeBound = SizeBound::prepare(*connection, maxBytes);
  if (!sizeBound) return sizeBound.error();
  auto statements = CacheStatements::prepare(*connection);
  if (!statements) return statements.error();
  auto store = std::make_unique<Store>(std::move(*connection), std::move(*transactions), std::move(*sizeBound),
                                       std::move(*statements));
  return std::unique_ptr<AnalysisCache>(new AnalysisCache(std::move(store)));
}

CacheResult<std::optional<FixedAnswer>> AnalysisCache::lookup(const CacheKey& key, const Budget& asked) {
  const auto turn = store_->readTurn();
  std::optional<FixedAnswer> answer;
  {
    auto& at = store_->statements.findFixed;
    auto find = at.use();
    bindKey(find, at.key, key);
    find.bind(at.kind, static_cast<std::int64_t>(asked.kind()))
        .bind(at.depth, asked.depth())
        .bind(at.nodes, asked.nodes())
        .bind(at.movetime, asked.movetime());
    while (true) {
      auto row = find.step();
      if (!row) return row.error();
      if (*row == sqlite::Row::none) break;
      if (!answer) answer = FixedAnswer{{}, find.text(at.bestMove), find.text(at.engine)};
      if (!find.isNull(at.line.depth)) answer->lines.push_back(readLine(find, at.line));
    }
  }
  if (!answer) return answer;
  if (auto error = store_->markUsedAfterHit(key)) return *error;
  return answer;
}

CacheResult<AnalysisCache::Written> AnalysisCache::store(const CacheKey& key, const Budget& asked,
                                                         const FixedAnswer& answer, WriteWait wait) {
  if (!storable(answer.lines)) return Written::no;
  return store_->write(wait, [&]() -> CacheResult<Written> {
    if (auto error = store_->replaceEntry(key, static_cast<std::int64_t>(asked.kind()), asked, answer.lines,
                                          answer.bestMove, answer.engine)) {
      return *error;
    }
    return Written::yes;
  });
}

CacheResult<std::vector<AnalysisLine>> AnalysisCache::deepestLines(const CacheKey& key) {
  const auto turn = store_->readTurn();
  std::vector<AnalysisLine> lines;
  {
    auto& at = store_->statements.findDeepest;
    auto find = at.use();
    bindKey(find, at.key, key);
    while (true) {
      auto row = find.step();
      if (!row) return row.error();
      if (*row == sqlite::Row::none) break;
      lines.push_back(readLine(find, at.line));
    }
  }
  if (lines.empty()) return lines;
  if (auto error = store_->markUsedAfterHit(key)) return *error;
  return lines;
}

CacheResult<AnalysisCache::Written> AnalysisCache::storeIfDeeper(const CacheKey& key,
                                                                 const std::vector<AnalysisLine>& lines,
                                                                 WriteWait wait) {
  if (lines.empty() || !storable(lines)) return Written::no;
  // The depth is compared inside the write transaction, so that of two
  // programs storing at once the deeper set is kept.
  return store_->write(wait, [&]() -> CacheResult<Written> {
    {
      auto& at = store_->statements.deepestOfKey;
      auto stored = at.use();
      bindKey(stored, at.key, key);
      auto row = stored.step();
      if (!row) return row.error();
      if (*row == sqlite::Row::ready && depthOfAll(lines) <= stored.integer(at.depth)) return Written::no;
    }
    if (auto error = store_->replaceEntry(key, kDeepestKind, Budget::ofNodes(0), lines, "", "")) return *error;
    return Written::yes;
  });
}

std::optional<CacheError> AnalysisCache::forget(const CacheKey& key, const Budget& asked) {
  const auto done = store_->write(WriteWait::None, [&]() -> CacheResult<Written> {
    auto& at = store_->statements.dropKeyEntry;
    auto drop = at.use();
    bindKey(drop, at.key, key);
    if (auto error = drop.bind(at.kind, static_cast<std::int64_t>(asked.kind())).run()) return *error;
    return Written::yes;
  });
  if (!done) return done.error();
  return std::nullopt;
}

std::optional<CacheError> AnalysisCache::forgetDeepest(const CacheKey& key) {
  const auto done = store_->write(WriteWait::None, [&]() -> CacheResult<Written> {
    auto& at = store_->statements.dropDeepest;
    auto drop = at.use();
    bindKey(drop, at.key, key);
    if (auto error = drop.run()) return *error;
    return Written::yes;
  });
  if (!done) return done.error();
  return std::nullopt;
}

CacheResult<std::int64_t> AnalysisCache::trim() {
  {
    // Until the file nears its bound, a trim finds room for what was stored:
    // that is read without the write lock.
    const auto turn = store_->readTurn();
    const auto pages = store_->sizeBound.pagesInUse();
    if (!pages) return pages.error();
    if (store_->sizeBound.withinTarget(*pages)) {
      store_->added = 0;
      return 0;
    }
  }
  std::int64_t dropped = 0;
  std::int64_t due = 0;               // the bytes still to drop
  std::optional<std::int64_t> pages;  // in use when they were worked out
  for (;;) {
    std::int64_t batch = 0;
    const auto done = store_->writeUnawaited([&]() -> CacheResult<Written> {
      if (due <= 0) {
        const auto now = store_->sizeBound.pagesInUse();
        if (!now) return now.error();
        if (!pages) {
          // The stores since the last trim are made room for (or there was
          // room for them); what was dropped beyond what was due before
          // counts for them.
          due = store_->sizeBound.excess(*now, store_->added);
          store_->added = std::min<std::int64_t>(due, 0);
        } else {
          store_->added += due;
          // A file over its bound (one written under a larger bound) is
          // brought down to it, for as long as dropping gives pages back.
          due = *now < *pages ? store_->sizeBound.overBound(*now) : 0;
        }
        pages = *now;
        if (due <= 0) {
          store_->sizeBound.settled(*now);
          return Written::no;
        }
      }
      const auto drop = store_->sizeBound.dropOldest(due);
      if (!drop) return drop.error();
      batch = drop->positions;
      due -= drop->bytes;
      return batch > 0 ? Written::yes : Written::no;
    });
    if (!done) return done.error();
    if (*done == Written::no) return dropped;
    dropped += batch;
  }
}

template <typename Body>
CacheResult<AnalysisCache::Written> AnalysisCache::Store::writeUnawaited(const Body& body) {
  const auto until = std::chrono::steady_clock::now() + kPatientWait;
  for (;;) {
    auto done = write(WriteWait::None, body);
    if (done || !done.error().busy || std::chrono::steady_clock::now() >= until) return done;
    std::this_thread::sleep_for(1ms);
  }
}

template <typename Body>
CacheResult<AnalysisCache::Written> AnalysisCache::Store::write(WriteWait wait, const Body& body) {
  const auto patience = wait == WriteWait::None ? 0ms : wait == WriteWait::Brief ? kBriefWait : kPatientWait;
  const auto until = std::chrono::steady_clock::now() + patience;
  if (!writes.take(patience)) return CacheError{"a write put off before waits for the file", true};
  const struct Give {
    WriteTurn& turn;
    ~Give() { turn.give(); }
  } give{writes};
  for (;;) {
    {
      const std::lock_guard lock(connectionMutex);
      connection.setBusyTimeout(0ms);
      auto transaction = sqlite::WriteTransaction::begin(transactions);
      if (transaction) {
        adding = 0;
        auto done = body();
        if (!done || *done == Written::no) return done;
        if (auto error = transaction->commit()) return *error;
        added += adding;
        return done;
      }
      if (!transaction.error().busy || std::chrono::steady_clock::now() >= until) return transaction.error();
    }
    // Another program writes: this program's reads go on meanwhile, as the
    // lock is tried again every millisecond (so that a program writing one
    // transaction after another cannot keep it).
    std::this_thread::sleep_for(1ms);
  }
}

std::unique_lock<std::mutex> AnalysisCache::Store::readTurn() {
  // A write of this program put off before comes first, as the read may ask
  // for what it writes: it is waited for a few milliseconds at most.
  writes.waitFree(kBriefWait);
  std::unique_lock lock(connectionMutex);
  connection.setBusyTimeout(kBriefWait);
  return lock;
}

std::optional<CacheError> AnalysisCache::Store::markUsedAfterHit(const CacheKey& key) {
  // Another program's write would hold this back (the read's own wait, a
  // few milliseconds): the hit is answered without its mark rather than
  // kept waiting.
  auto mark = statements.markUsed.use();
  bindKey(mark, statements.markUsed.key, key);
  auto error = mark.run();
  if (error && !error->busy) return error;
  return std::nullopt;
}

std::optional<CacheError> AnalysisCache::Store::replaceEntry(const CacheKey& key, std::int64_t kind,
                                                             const Budget& budget,
                                                             const std::vector<AnalysisLine>& lines,
                                                             const std::string& bestMove,
                                                             const std::string& engine) {
  const auto before = sizeBound.positionBytes(key);
  if (!before) return before.error();
  std::int64_t position = 0;
  {
    auto& at = statements.claimPosition;
    auto claim = at.use();
    bindKey(claim, at.key, key);
    auto row = claim.step();
    if (!row) return row.error();
    if (*row == sqlite::Row::none) return CacheError{"the position was not stored"};
    position = claim.integer(at.id);
    if (auto error = claim.run()) return error;
  }
  if (auto error = statements.takeSpareId.use().bind(statements.takeSpareId.id, position).run()) return error;
  {
    auto& at = statements.dropEntry;
    if (auto error = at.use().bind(at.position, position).bind(at.kind, kind).run()) return error;
  }
  auto& entry = statements.insertEntry;
  if (auto error = entry.use()
                       .bind(entry.position, position)
                       .bind(entry.kind, kind)
                       .bind(entry.depth, budget.depth())
                       .bind(entry.nodes, budget.nodes())
                       .bind(entry.movetime, budget.movetime())
                       .bind(entry.linesDepth, depthOfAll(lines))
                       .bind(entry.bestMove, bestMove)
                       .bind(entry.engine, engine)
                       .run()) {
    return error;
  }
  std::int64_t number = 0;
  for (const AnalysisLine& line : lines) {
    auto& at = statements.insertLine;
    auto insert = at.use();
    insert.bind(at.position, position)
        .bind(at.kind, kind)
        .bind(at.number, ++number)
        .bind(at.depth, line.Depth)
        .bind(at.multipv, line.MultiPV)
        .bind(at.nodes, line.Nodes)
        .bind(at.scoreType, line.Score.Type)
        .bind(at.scoreValue, line.Score.Value)
        .bind(at.pv, pvText(line.PV));
    if (auto error = insert.run()) return error;
  }
  const auto after = sizeBound.positionBytes(key);
  if (!after) return after.error();
  adding += *after - *before;
  return std::nullopt;
}

}  // namespace engine::cache
