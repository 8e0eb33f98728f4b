// libcurl, loaded on the first request instead of at start: a run that never
// talks to the service neither maps nor relocates the HTTP stack (libcurl and
// the TLS, compression and name libraries it pulls in), which is most of a
// fresh process's memory and start-up time. The functions are resolved once.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

namespace platform::curl {

struct Library {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_global_cleanup) global_cleanup;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_pause) easy_pause;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_multi_init) multi_init;
  decltype(&::curl_multi_cleanup) multi_cleanup;
  decltype(&::curl_multi_add_handle) multi_add_handle;
  decltype(&::curl_multi_remove_handle) multi_remove_handle;
  decltype(&::curl_multi_perform) multi_perform;
  decltype(&::curl_multi_poll) multi_poll;
  decltype(&::curl_multi_wakeup) multi_wakeup;
  decltype(&::curl_multi_info_read) multi_info_read;
  decltype(&::curl_multi_strerror) multi_strerror;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
};

// Either `library` is set, or `error` says why it could not be loaded.
struct LibraryLoad {
  std::unique_ptr<const Library> library;
  std::string error;
};

// Opens the shared library `fileName` and resolves every function above.
// The library stays loaded for the life of the process.
LibraryLoad openLibrary(const char* fileName);

// libcurl itself, opened by the first call on any thread; later calls
// return the same outcome, a failure included.
const LibraryLoad& loadLibrary();

// The functions of the loaded libcurl. Only valid once loadLibrary() has
// succeeded, which holds wherever an easy or multi handle exists.
const Library& lib();

}  // namespace platform::curl
