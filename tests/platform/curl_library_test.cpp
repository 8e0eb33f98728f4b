// Loading libcurl at run time: a library that cannot be opened, or that
// lacks a function, is a clean error value, never a crash at the first call.
#include "platform/curl_library.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::curl {
namespace {

constexpr const char* kPrefix = "cannot load the HTTP library: ";

struct BrokenLibrary {
  const char* fileName;
  const char* namedInError;  // what the error text must mention
};

TEST(CurlLibrary, UnusableLibraryIsAnErrorValue) {
  const BrokenLibrary cases[] = {
      {"libquorvik-absent.so.4", "libquorvik-absent.so.4"},
      {"libm.so.6", "curl_global_init"},  // opens, but is not libcurl
  };
  for (const auto& broken : cases) {
    SCOPED_TRACE(broken.fileName);
    const LibraryLoad load = openLibrary(broken.fileName);
    EXPECT_EQ(load.library, nullptr);
    EXPECT_EQ(load.error.rfind(kPrefix, 0), 0u) << load.error;
    EXPECT_NE(load.error.find(broken.namedInError), std::string::npos) << load.error;
  }
}

TEST(CurlLibrary, LibcurlLoadsOnceWithEveryFunction) {
  const LibraryLoad& first = loadLibrary();
  ASSERT_NE(first.library, nullptr) << first.error;
  EXPECT_EQ(&loadLibrary(), &first);
  EXPECT_NE(lib().easy_strerror, nullptr);
  EXPECT_STREQ(lib().easy_strerror(CURLE_OK), "No error");
}

}  // namespace
}  // namespace platform::curl
