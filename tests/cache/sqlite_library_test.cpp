// Loading SQLite at run time: a library that cannot be opened, or that
// lacks a function, is a clean error value, never a crash at the first call.
#include "engine/cache/sqlite_library.h"

#include <gtest/gtest.h>

#include <string>

namespace engine::cache::sqlite {
namespace {

constexpr const char* kPrefix = "cannot load the SQLite library: ";

struct BrokenLibrary {
  const char* fileName;
  const char* namedInError;  // what the error text must mention
};

TEST(SqliteLibrary, UnusableLibraryIsAnErrorValue) {
  const BrokenLibrary cases[] = {
      {"libquorvik-absent.so.0", "libquorvik-absent.so.0"},
      {"libm.so.6", "sqlite3_open_v2"},  // opens, but is not SQLite
  };
  for (const auto& broken : cases) {
    SCOPED_TRACE(broken.fileName);
    const LibraryLoad load = openLibrary(broken.fileName);
    EXPECT_EQ(load.library, nullptr);
    EXPECT_EQ(load.error.rfind(kPrefix, 0), 0u) << load.error;
    EXPECT_NE(load.error.find(broken.namedInError), std::string::npos) << load.error;
  }
}

TEST(SqliteLibrary, SqliteLoadsOnceWithEveryFunction) {
  const LibraryLoad& first = loadLibrary();
  ASSERT_NE(first.library, nullptr) << first.error;
  EXPECT_EQ(&loadLibrary(), &first);
  EXPECT_STREQ(lib().errstr(SQLITE_BUSY), "database is locked");
}

}  // namespace
}  // namespace engine::cache::sqlite
