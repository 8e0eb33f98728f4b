// The local analysis cache: the service's answers kept in an SQLite file by
// position, so that a search asked again is answered without the service.
// Several programs may share one file at once: readers never wait for a
// writer, every write is one short transaction, and the file stays under
// its bound by dropping the positions used least recently.
//
// Every operation gives its result or the error that made the cache
// unusable (a file that cannot be opened, written or read as a cache, a
// full disk, a corrupt page); the caller reports it once and goes on
// without the cache. An error marked busy is none of these: another program
// held the file past the wait, and the cache stays in use. A lookup reads
// without waiting for writers (a few milliseconds at most, where another
// program's lock holds back even a reader), and its use mark waits a few
// milliseconds for another program's write and is skipped after that; how
// long a write waits is the caller's choice (WriteWait).
//
// Threads: the calls on one cache may come from any thread; they take
// turns on its connection, and the writes take turns among themselves, a
// write that waits for another program's lock keeping its turn.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/cache/cache_error.h"
#include "engine/cache/cache_key.h"
#include "engine/analysis/analysis_line.h"
#include "engine/analysis/budget.h"
#include "engine/analysis/fixed_answer.h"

namespace engine::cache {

class AnalysisCache {
 public:
  static constexpr std::int64_t kDefaultMaxBytes = std::int64_t{64} << 20;

  // How long a write waits for another program's lock, and for this
  // cache's writes that came before it, before it fails as busy. While a
  // write waits, the cache's reads go on; a read waits for a write that
  // came before it a few milliseconds (kBriefWait) at most.
  enum class WriteWait {
    None,     // not at all: for a write that a search waits for
    Brief,    // up to kBriefWait: for a write that a search waits behind
    Patient,  // up to kPatientWait: for a write that nothing waits for
  };
  static constexpr std::chrono::milliseconds kBriefWait{5};
  static constexpr std::chrono::milliseconds kPatientWait{10000};

  // Whether a write that did not fail wrote what it was given.
  enum class Written { no, yes };

  // Opens the cache file at `path` (UTF-8), making it if missing; its folder
  // must exist. Only a regular file is taken: a folder, a device or a pipe
  // is refused, and so is a path holding a NUL. The file is kept at most
  // `maxBytes` long by trim (its write-ahead log beside it is cut back to
  // 4 MiB after each checkpoint).
  static CacheResult<std::unique_ptr<AnalysisCache>> open(const std::string& path,
                                                          std::int64_t maxBytes = kDefaultMaxBytes);
  ~AnalysisCache();

  // The answer stored for `key` with a budget of the kind asked and at
  // least as large in every part; nullopt when there is none.
  CacheResult<std::optional<FixedAnswer>> lookup(const CacheKey& key, const Budget& asked);
  // Keeps a successful answer with the budget it was asked with, in place
  // of the key's answer for that kind of budget; room is made for it by the
  // next trim. Written::no when it was not kept: a line with an empty move
  // or a move holding a blank, which could not be read back the same.
  CacheResult<Written> store(const CacheKey& key, const Budget& asked, const FixedAnswer& answer,
                          WriteWait wait = WriteWait::Patient);

  // The deepest lines stored for `key`, from any entry (the one whose lines
  // all reach the greatest depth); empty when there are none.
  CacheResult<std::vector<AnalysisLine>> deepestLines(const CacheKey& key);
  // Keeps an infinite analysis's deepest complete set of lines if it is
  // deeper than every entry of the key. Written::yes when it was kept.
  CacheResult<Written> storeIfDeeper(const CacheKey& key, const std::vector<AnalysisLine>& lines,
                                     WriteWait wait = WriteWait::Patient);

  // Keeps the file under its bound after stores (size_bound.h), when no
  // search waits for it: drops the positions used least recently, about as
  // many bytes as this cache's stores since the last trim added once the
  // file nears its bound. Waits for another program's lock up to
  // kPatientWait, in short transactions, keeping no turn while it waits.
  // The number of positions dropped.
  CacheResult<std::int64_t> trim();

  // Drop the entry that lookup(key, asked) found, or the one whose lines
  // deepestLines(key) gave, with its lines: for an answer the caller will
  // not give again. They do not wait (WriteWait::None); the error that
  // kept them from it, if any.
  std::optional<CacheError> forget(const CacheKey& key, const Budget& asked);
  std::optional<CacheError> forgetDeepest(const CacheKey& key);

 private:
  struct Store;
  explicit AnalysisCache(std::unique_ptr<Store> store);

  std::unique_ptr<Store> store_;
};

}  // namespace engine::cache
