#include "platform/curl_network.h"

#include <system_error>
#include <utility>

namespace platform::curl {
namespace {

// Wake-ups come through curl_multi_wakeup; this only bounds the wait should
// one ever be missed.
constexpr int kPollBackstopMs = 1000;

void endWithError(Transfer& transfer, std::string error) { transfer.state->fail(std::move(error)); }

}  // namespace

std::unique_ptr<Network> Network::start() {
  if (lib().global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
  MultiHandle multi(lib().multi_init());
  if (!multi) {
    lib().global_cleanup();
    return nullptr;
  }
  return std::unique_ptr<Network>(new Network(std::move(multi)));
}

Network* Network::get() {
  static const std::unique_ptr<Network> network = start();
  return network && network->thread_.joinable() ? network.get() : nullptr;
}

Network::Network(MultiHandle multi) : multi_(std::move(multi)) {
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    // get() reports the network as unavailable.
  }
}

Network::~Network() {
  if (thread_.joinable()) {
    {
      std::lock_guard lock(inboxMu_);
      stopping_ = true;
    }
    wake();
    thread_.join();
  }
  for (auto& transfer : inbox_) endWithError(*transfer, "HTTP client stopped");
  while (!active_.empty()) {
    auto [easy, transfer] = *active_.begin();
    endWithError(*transfer, "HTTP client stopped");
    retire(easy);
  }
  multi_.reset();
  lib().global_cleanup();
}

void Network::submit(std::shared_ptr<Transfer> transfer) {
  {
    std::lock_guard lock(inboxMu_);
    inbox_.push_back(std::move(transfer));
  }
  wake();
}

void Network::wake() { lib().multi_wakeup(multi_.get()); }

void Network::run() {
  for (;;) {
    std::vector<std::shared_ptr<Transfer>> arrivals;
    {
      std::lock_guard lock(inboxMu_);
      if (stopping_) return;
      arrivals.swap(inbox_);
    }
    for (auto& transfer : arrivals) admit(std::move(transfer));
    tend();
    int running = 0;
    lib().multi_perform(multi_.get(), &running);
    collectFinished();
    lib().multi_poll(multi_.get(), nullptr, 0, kPollBackstopMs, nullptr);
  }
}

void Network::admit(std::shared_ptr<Transfer> transfer) {
  if (transfer->abandoned) return;
  CURL* easy = transfer->easy.get();
  const CURLMcode code = lib().multi_add_handle(multi_.get(), easy);
  if (code != CURLM_OK) {
    endWithError(*transfer, lib().multi_strerror(code));
    return;
  }
  active_.emplace(easy, std::move(transfer));
}

// Drops the transfers their callers gave up on and resumes those whose
// reader has caught up.
void Network::tend() {
  std::vector<CURL*> abandoned;
  for (auto& [easy, transfer] : active_) {
    if (transfer->abandoned) {
      abandoned.push_back(easy);
    } else if (transfer->resumeWanted.exchange(false)) {
      // May deliver the held piece at once.
      lib().easy_pause(easy, CURLPAUSE_CONT);
    }
  }
  for (CURL* easy : abandoned) retire(easy);
}

void Network::collectFinished() {
  int queued = 0;
  while (CURLMsg* message = lib().multi_info_read(multi_.get(), &queued)) {
    if (message->msg != CURLMSG_DONE) continue;
    CURL* easy = message->easy_handle;
    const CURLcode code = message->data.result;
    const auto found = active_.find(easy);
    if (found == active_.end()) continue;
    finish(*found->second, code);
    retire(easy);
  }
}

void Network::finish(Transfer& transfer, CURLcode code) {
  if (code != CURLE_OK) {
    recordFailure(transfer, code);
    return;
  }
  // A reply whose header end the header callback never saw still has its
  // status.
  long status = 0;
  lib().easy_getinfo(transfer.easy.get(), CURLINFO_RESPONSE_CODE, &status);
  transfer.state->setHead(status, {}, connectionReused(transfer));
  transfer.state->end();
}

// Removing an unfinished transfer closes its connection, which is how an
// abandoned request ends on the server's side too.
void Network::retire(CURL* easy) {
  const auto found = active_.find(easy);
  lib().multi_remove_handle(multi_.get(), easy);
  found->second->easy.reset();
  found->second->headers.reset();
  active_.erase(found);
}

}  // namespace platform::curl
