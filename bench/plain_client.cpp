// The plain client: the request of a fixed-budget search, whose reply
// carries the balance, on one libcurl easy handle that keeps its
// connection, with the program's headers and body. It is the floor that the
// program's relay overhead is measured against.
//
// Usage: plain_client BASE_URL TRIALS
// Writes one line per trial: "<start ns> <analysis done ns>" on the
// monotonic clock.
#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr const char* kAnalysisBody =
    R"({"fen":"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1","multipv":3,"nodes":1000})";

std::int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: plain_client BASE_URL TRIALS\n");
    return 2;
  }
  const std::string base = argv[1];
  const int trials = std::atoi(argv[2]);
  const std::string analyseUrl = base + "/api/engine/analyse";

  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURL* easy = curl_easy_init();
  curl_slist* jsonPost = nullptr;
  jsonPost = curl_slist_append(jsonPost, "Authorization: Bearer bench-key");
  jsonPost = curl_slist_append(jsonPost, "Accept: application/json");
  jsonPost = curl_slist_append(jsonPost, "Content-Type: application/json");
  jsonPost = curl_slist_append(jsonPost, "Expect:");

  std::string body;
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, "plain-client");
  curl_easy_setopt(easy, CURLOPT_URL, analyseUrl.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, jsonPost);
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, kAnalysisBody);

  for (int i = 0; i < trials; ++i) {
    const std::int64_t start = nowNs();
    body.clear();
    if (curl_easy_perform(easy) != CURLE_OK || body.empty()) return 1;
    const std::int64_t analysed = nowNs();
    std::printf("%lld %lld\n", static_cast<long long>(start), static_cast<long long>(analysed));
  }
  curl_slist_free_all(jsonPost);
  curl_easy_cleanup(easy);
  curl_global_cleanup();
  return 0;
}
