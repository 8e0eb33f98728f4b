#include "platform/curl_library.h"

#include <dlfcn.h>

namespace platform::curl {
namespace {

constexpr const char* kLibcurl = "libcurl.so.4";

std::string loadError(const char* detail) {
  return std::string("cannot load the HTTP library: ") + (detail ? detail : "unknown error");
}

// The error text, empty on success.
template <typename Function>
std::string resolve(void* handle, const char* name, Function& function) {
  dlerror();
  void* symbol = dlsym(handle, name);
  if (!symbol) return loadError(dlerror());
  function = reinterpret_cast<Function>(symbol);
  return {};
}

}  // namespace

LibraryLoad openLibrary(const char* fileName) {
  void* handle = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
  if (!handle) return {nullptr, loadError(dlerror())};
  auto library = std::make_unique<Library>();
  std::string error;
  const auto need = [&](const char* name, auto& function) {
    if (error.empty()) error = resolve(handle, name, function);
  };
  need("curl_global_init", library->global_init);
  need("curl_global_cleanup", library->global_cleanup);
  need("curl_easy_init", library->easy_init);
  need("curl_easy_cleanup", library->easy_cleanup);
  need("curl_easy_setopt", library->easy_setopt);
  need("curl_easy_getinfo", library->easy_getinfo);
  need("curl_easy_pause", library->easy_pause);
  need("curl_easy_strerror", library->easy_strerror);
  need("curl_multi_init", library->multi_init);
  need("curl_multi_cleanup", library->multi_cleanup);
  need("curl_multi_add_handle", library->multi_add_handle);
  need("curl_multi_remove_handle", library->multi_remove_handle);
  need("curl_multi_perform", library->multi_perform);
  need("curl_multi_poll", library->multi_poll);
  need("curl_multi_wakeup", library->multi_wakeup);
  need("curl_multi_info_read", library->multi_info_read);
  need("curl_multi_strerror", library->multi_strerror);
  need("curl_slist_append", library->slist_append);
  need("curl_slist_free_all", library->slist_free_all);
  if (!error.empty()) {
    dlclose(handle);
    return {nullptr, std::move(error)};
  }
  return {std::move(library), {}};
}

const LibraryLoad& loadLibrary() {
  static const LibraryLoad outcome = openLibrary(kLibcurl);
  return outcome;
}

const Library& lib() { return *loadLibrary().library; }

}  // namespace platform::curl
