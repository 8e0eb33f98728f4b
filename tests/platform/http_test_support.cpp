#include "http_test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <utility>

#include "os_shim.h"

namespace httptest {
namespace {

// Proxy settings of the machine running the tests must not divert requests
// meant for the loopback server.
class NoProxyEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                             "no_proxy", "NO_PROXY", "SSL_CERT_FILE", "SSL_CERT_DIR"}) {
      shim::setVariable(name, nullptr);
    }
  }
};
const auto* const kNoProxy = ::testing::AddGlobalTestEnvironment(new NoProxyEnvironment);

std::uint32_t crc32(std::string_view data) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const unsigned char byte : data) crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

void appendLittleEndian(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

platform::HttpRequest get(std::string url) { return {"GET", std::move(url), {}, {}}; }

platform::HttpRequest post(std::string url, std::string body, platform::HttpHeaders headers) {
  return {"POST", std::move(url), std::move(headers), std::move(body)};
}

std::future<platform::HttpResult<platform::HttpReply>> fetchInBackground(platform::HttpRequest request,
                                                                         platform::SignalPtr signal,
                                                                         platform::HopStarter start) {
  return std::async(std::launch::async,
                    [request = std::move(request), signal = std::move(signal), start = std::move(start)] {
                      return platform::fetchOver(start, request, signal);
                    });
}

platform::HopStarter WatchedHops::starter() {
  return [this](const platform::HopRequest& request) {
    auto started = platform::startHop(request);
    if (started) {
      std::lock_guard lock(mu_);
      last_ = (*started)->state();
    }
    return started;
  };
}

bool WatchedHops::waitForBytes(std::size_t bytes, loopback::Clock::duration bound) {
  const auto until = loopback::Clock::now() + bound;
  for (;;) {
    {
      std::lock_guard lock(mu_);
      if (last_ && last_->snapshot().waiting >= bytes) return true;
    }
    if (loopback::Clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool underWine() {
  const char* flag = std::getenv("QUORVIK_UNDER_WINE");
  return flag && std::string_view(flag) == "1";
}

ScopedVariable::ScopedVariable(const char* name, const std::string& value) : name_(name) {
  shim::setVariable(name, value.c_str());
}

ScopedVariable::~ScopedVariable() { shim::setVariable(name_, nullptr); }

std::string gzipStored(std::string_view text) {
  std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
  std::string_view rest = text;
  do {
    const std::size_t size = std::min<std::size_t>(rest.size(), 65535);
    const bool last = size == rest.size();
    out.push_back(last ? '\x01' : '\x00');
    appendLittleEndian(out, static_cast<std::uint32_t>(size), 2);
    appendLittleEndian(out, static_cast<std::uint32_t>(~size & 0xFFFF), 2);
    out.append(rest.substr(0, size));
    rest.remove_prefix(size);
  } while (!rest.empty());
  appendLittleEndian(out, crc32(text), 4);
  appendLittleEndian(out, static_cast<std::uint32_t>(text.size()), 4);
  return out;
}

}  // namespace httptest
