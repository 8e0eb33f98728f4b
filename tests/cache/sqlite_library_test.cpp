// SQLite loaded at run time: every function of its list is found, and a
// library that is not SQLite is the cache's error, in its words.
// (What any library that cannot be loaded gives: shared_library_test.cpp.)
#include "engine/cache/sqlite_library.h"

#include <gtest/gtest.h>

#include <string>

namespace engine::cache::sqlite {
namespace {

TEST(SqliteLibrary, SqliteLoadsOnceWithEveryFunction) {
  const LibraryLoad& first = loadLibrary();
  ASSERT_TRUE(first) << first.error().reason;
  EXPECT_EQ(&loadLibrary(), &first);
  EXPECT_STREQ(lib().errstr(SQLITE_BUSY), "database is locked");
}

TEST(SqliteLibrary, AnotherLibraryIsAnUnusableCache) {
  const LibraryLoad load = openLibrary("libm.so.6");
  ASSERT_FALSE(load);
  EXPECT_FALSE(load.error().busy);
  EXPECT_EQ(load.error().reason.rfind("cannot load the SQLite library: ", 0), 0u) << load.error().reason;
  EXPECT_NE(load.error().reason.find("sqlite3_open_v2"), std::string::npos) << load.error().reason;
}

}  // namespace
}  // namespace engine::cache::sqlite
