// libcurl loaded at run time: every function of its list is found, and a
// library that is not libcurl is the HTTP client's error, in its words.
// (What any library that cannot be loaded gives: shared_library_test.cpp.)
#include "platform/curl_library.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::curl {
namespace {

TEST(CurlLibrary, LibcurlLoadsOnceWithEveryFunction) {
  const LibraryLoad& first = loadLibrary();
  ASSERT_TRUE(first) << first.error().text;
  EXPECT_EQ(&loadLibrary(), &first);
  EXPECT_STREQ(lib().easy_strerror(CURLE_OK), "No error");
}

TEST(CurlLibrary, AnotherLibraryLeavesTheClientUnavailable) {
  const LibraryLoad load = openLibrary("libm.so.6");
  ASSERT_FALSE(load);
  EXPECT_EQ(load.error().kind, HttpError::Kind::ClientUnavailable);
  EXPECT_EQ(load.error().text.rfind("cannot load the HTTP library: ", 0), 0u) << load.error().text;
  EXPECT_NE(load.error().text.find("curl_global_init"), std::string::npos) << load.error().text;
}

}  // namespace
}  // namespace platform::curl
