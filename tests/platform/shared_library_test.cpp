// Loading a library's functions at run time: a library that cannot be
// opened, or that lacks any one function, is a clean error value naming
// what is missing, never a table with a function left unset.
#include "platform/shared_library.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

// Two functions of the C maths library, which every system has.
struct MathTable {
  double (*first)(double) = nullptr;
  double (*second)(double) = nullptr;
};

LibraryLoad<MathTable> loadMath(const char* fileName, const char* first, const char* second) {
  return SharedLibrary::load<MathTable>(fileName, [&](SharedLibrary& library, MathTable& table) {
    library.resolve(first, table.first);
    library.resolve(second, table.second);
  });
}

TEST(SharedLibrary, UnusableLibraryIsAnErrorValue) {
  struct Broken {
    const char* what;
    const char* fileName;
    const char* first;
    const char* second;
    const char* namedInError;
  };
  const Broken cases[] = {
      {"a missing file", "libquorvik-absent.so.0", "cos", "sin", "libquorvik-absent.so.0"},
      {"a library lacking its first function", "libm.so.6", "quorvik_absent", "sin", "quorvik_absent"},
      {"a library lacking a later function", "libm.so.6", "cos", "quorvik_absent", "quorvik_absent"},
  };
  for (const auto& broken : cases) {
    SCOPED_TRACE(broken.what);
    const auto load = loadMath(broken.fileName, broken.first, broken.second);
    ASSERT_FALSE(load);
    EXPECT_NE(load.error().text.find(broken.namedInError), std::string::npos) << load.error().text;
  }
}

TEST(SharedLibrary, LoadsWithEveryFunction) {
  const auto load = loadMath("libm.so.6", "cos", "sqrt");
  ASSERT_TRUE(load) << load.error().text;
  EXPECT_EQ((*load)->first(0.0), 1.0);
  EXPECT_EQ((*load)->second(16.0), 4.0);
}

}  // namespace
}  // namespace platform
