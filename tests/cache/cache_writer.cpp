// A program that stores analyses in a cache file, for the tests of programs
// sharing one file. It reads three lines: the file's path, a service name
// and a count. It opens the cache and answers "ready", waits for the line
// "go", then stores `count` positions of its own (under its service name)
// and the same `count` positions of a service all writers share, looking each
// of its own up again at once, and answers "stored" or "error: " and why.
#include <iostream>
#include <string>

#include "engine/cache/analysis_cache.h"
#include "shared_writes.h"

int main() {
  std::string path;
  std::string service;
  std::string count;
  if (!std::getline(std::cin, path) || !std::getline(std::cin, service) || !std::getline(std::cin, count)) return 2;
  auto cache = engine::cache::AnalysisCache::open(path);
  if (!cache) {
    std::cout << "error: " << cache.error().reason << std::endl;
    return 1;
  }
  std::cout << "ready" << std::endl;
  std::string go;
  if (!std::getline(std::cin, go) || go != "go") return 2;
  const auto error = cachetest::writeShare(**cache, service, std::stoll(count));
  std::cout << (error.empty() ? "stored" : "error: " + error) << std::endl;
  return error.empty() ? 0 : 1;
}
