// libcurl, loaded on the first request instead of at start: a run that never
// talks to the service neither maps nor relocates the HTTP stack (libcurl and
// the TLS, compression and name libraries it pulls in), which is most of a
// fresh process's memory and start-up time. The functions are resolved once.
#pragma once

#include <curl/curl.h>

#include <memory>

#include "platform/http_error.h"

namespace platform::curl {

// Every libcurl function the HTTP client calls, each named once: the
// table's members and its filling are made from this list, so that they
// cannot drift apart.
#define QUORVIK_CURL_FUNCTIONS(X)                                                                   \
  X(global_init) X(global_cleanup) X(easy_init) X(easy_cleanup) X(easy_setopt) X(easy_getinfo)      \
  X(easy_pause) X(easy_strerror) X(multi_init) X(multi_cleanup) X(multi_add_handle)                 \
  X(multi_remove_handle) X(multi_perform) X(multi_poll) X(multi_wakeup) X(multi_info_read)          \
  X(multi_strerror) X(slist_append) X(slist_free_all)

struct Library {
#define QUORVIK_CURL_MEMBER(name) decltype(&::curl_##name) name;
  QUORVIK_CURL_FUNCTIONS(QUORVIK_CURL_MEMBER)
#undef QUORVIK_CURL_MEMBER
};

// The loaded functions, or why they could not be loaded (ClientUnavailable,
// in words that say the HTTP library is missing).
using LibraryLoad = HttpResult<std::unique_ptr<const Library>>;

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
