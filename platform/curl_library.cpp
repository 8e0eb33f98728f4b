#include "platform/curl_library.h"

#include "platform/shared_library.h"

namespace platform::curl {
namespace {

constexpr const char* kLibcurl = "libcurl.so.4";

}  // namespace

LibraryLoad openLibrary(const char* fileName) {
  SharedLibrary shared(fileName);
  auto library = std::make_unique<Library>();
  shared.resolve("curl_global_init", library->global_init);
  shared.resolve("curl_global_cleanup", library->global_cleanup);
  shared.resolve("curl_easy_init", library->easy_init);
  shared.resolve("curl_easy_cleanup", library->easy_cleanup);
  shared.resolve("curl_easy_setopt", library->easy_setopt);
  shared.resolve("curl_easy_getinfo", library->easy_getinfo);
  shared.resolve("curl_easy_pause", library->easy_pause);
  shared.resolve("curl_easy_strerror", library->easy_strerror);
  shared.resolve("curl_multi_init", library->multi_init);
  shared.resolve("curl_multi_cleanup", library->multi_cleanup);
  shared.resolve("curl_multi_add_handle", library->multi_add_handle);
  shared.resolve("curl_multi_remove_handle", library->multi_remove_handle);
  shared.resolve("curl_multi_perform", library->multi_perform);
  shared.resolve("curl_multi_poll", library->multi_poll);
  shared.resolve("curl_multi_wakeup", library->multi_wakeup);
  shared.resolve("curl_multi_info_read", library->multi_info_read);
  shared.resolve("curl_multi_strerror", library->multi_strerror);
  shared.resolve("curl_slist_append", library->slist_append);
  shared.resolve("curl_slist_free_all", library->slist_free_all);
  if (!shared.error().empty()) return {nullptr, "cannot load the HTTP library: " + shared.error()};
  shared.keep();
  return {std::move(library), {}};
}

const LibraryLoad& loadLibrary() {
  static const LibraryLoad outcome = openLibrary(kLibcurl);
  return outcome;
}

const Library& lib() { return *loadLibrary().library; }

}  // namespace platform::curl
