/*
 * Builds test data from small numbers and reaches cache files in two ways, through AnalysisCache
 * and through plain SQLite connections. Equal arguments give equal keys and answers, so a test can
 * compare a lookup with an answer built afresh. A bad FEN or a failed open is recorded as a gtest
 * failure, while raw SQL errors come back as text for the caller to check.
 */
#include "cache_test_support.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sstream>

namespace cachetest {

CacheKey keyOf(const std::string& fen, std::int64_t lines, const std::string& baseUrl) {
  const auto position = chess::Position::fromFen(fen);
  // ASSERT_TRUE needs a void function, so a bad FEN only marks the test failed and the start
  // position stands in for it.
  EXPECT_TRUE(position) << fen;
  return engine::cache::cacheKey(position.value_or(chess::Position::start()), lines, baseUrl);
}

CacheKey numberedKey(std::int64_t number, const std::string& baseUrl) {
  return keyOf("4k3/8/8/8/8/8/8/4K3 w - - " + std::to_string(number) + " 1", 1, baseUrl);
}

AnalysisLine lineOf(std::int64_t depth, std::int64_t multipv, const std::string& moves) {
  // The score falls with the rank: depth 20 and rank 3 give 20000 and "cp" 17, where rank 1 has
  // 19.
  AnalysisLine line{depth, multipv, depth * 1000, {"cp", 20 - multipv}, {}};
  std::istringstream words(moves);
  for (std::string move; words >> move;) line.PV.push_back(move);
  return line;
}

FixedAnswer answerOf(std::int64_t depth, std::int64_t count, const std::string& bestMove) {
  FixedAnswer answer{{}, bestMove, "Test engine 1.0"};
  for (std::int64_t rank = 1; rank <= count; ++rank) answer.lines.push_back(lineOf(depth, rank));
  return answer;
}

CacheFolder::CacheFolder()
    : folder_(std::string("quorvik-cache-") + testing::UnitTest::GetInstance()->current_test_info()->name()) {}

std::unique_ptr<AnalysisCache> openCache(const std::string& path, std::int64_t maxBytes) {
  auto opened = AnalysisCache::open(path, maxBytes);
  EXPECT_TRUE(opened) << opened.error().reason;
  // After a failed open the caller gets nullptr and must check it before use.
  return opened ? std::move(*opened) : nullptr;
}

void makeCache(const std::string& path) {
  const auto cache = openCache(path);
  // A failed ASSERT here leaves only this function, and the calling test runs on.
  ASSERT_TRUE(cache);
  for (std::int64_t number = 0; number < 300; ++number) {
    ASSERT_EQ(*cache->store(numberedKey(number), Budget::ofNodes(1000), answerOf(20, 3)), Written::yes);
  }
}

RawConnection::RawConnection(const std::string& path) { sqlite3_open(path.c_str(), &db_); }
// Closing rolls back a transaction still open and so lets go of its lock.
RawConnection::~RawConnection() { sqlite3_close(db_); }

std::string RawConnection::execute(const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK) return "";
  // SQLite allocated the message, so it is copied before sqlite3_free releases it.
  std::string text = error ? error : "failed";
  sqlite3_free(error);
  return text;
}

std::string RawConnection::firstValue(const std::string& sql) {
  std::string value;
  // Returns 0 even once it has a value, because any other result makes sqlite3_exec stop with an
  // error. No rows leave the text empty.
  const auto keepFirst = [](void* out, int, char** values, char**) {
    auto& text = *static_cast<std::string*>(out);
    if (text.empty()) text = values[0] ? values[0] : "NULL";
    return 0;
  };
  char* error = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), keepFirst, &value, &error) != SQLITE_OK) {
    value = std::string("error: ") + (error ? error : "failed");
    sqlite3_free(error);
  }
  return value;
}

std::string executeRaw(const std::string& path, const std::string& sql) { return RawConnection(path).execute(sql); }

std::string integrityOf(const std::string& path) { return RawConnection(path).firstValue("PRAGMA integrity_check"); }

}  // namespace cachetest
