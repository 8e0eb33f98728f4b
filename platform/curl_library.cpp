/*
 * Fills a table of libcurl function pointers at run time and keeps the single outcome for the
 * process.
 */
#include "platform/curl_library.h"

#include "platform/shared_library.h"

namespace platform::curl {
namespace {

constexpr const char* kLibcurl = "libcurl.so.4";

void resolveAll(SharedLibrary& shared, Library& library) {
// For easy_init this becomes shared.resolve("curl_easy_init", library.easy_init).
#define QUORVIK_CURL_RESOLVE(name) shared.resolve("curl_" #name, library.name);
  QUORVIK_CURL_FUNCTIONS(QUORVIK_CURL_RESOLVE)
#undef QUORVIK_CURL_RESOLVE
}

}  // namespace

LibraryLoad openLibrary(const char* fileName) {
  auto load = SharedLibrary::load<Library>(fileName, resolveAll);
  if (!load) return HttpError{HttpError::Kind::ClientUnavailable, "cannot load the HTTP library: " + load.error().text};
  return std::move(*load);
}

const LibraryLoad& loadLibrary() {
  // Concurrent first callers wait here until the one initialization ends.
  static const LibraryLoad outcome = openLibrary(kLibcurl);
  return outcome;
}

const Library& lib() { return **loadLibrary(); }

}  // namespace platform::curl
