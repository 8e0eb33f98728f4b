// The hop on libcurl: a transfer run by the network thread, which fills its
// HopState while the client core waits on it.
#include <memory>
#include <utility>

#include "platform/curl_network.h"
#include "platform/curl_transfer.h"
#include "platform/http_transport.h"

namespace platform {
namespace {

using curl::Network;
using curl::Transfer;

class CurlHop final : public HttpHop {
 public:
  CurlHop(std::shared_ptr<Transfer> transfer, Network& network)
      : transfer_(std::move(transfer)), network_(network) {}
  CurlHop(const CurlHop&) = delete;
  CurlHop& operator=(const CurlHop&) = delete;
  ~CurlHop() override { abandon(); }

  const std::shared_ptr<HopState>& state() const override { return transfer_->state; }

  void resume() override {
    transfer_->resumeWanted = true;
    network_.wake();
  }

  void abandon() override {
    // A transfer that is over has left the network thread already; waking
    // it would cost a thread switch for nothing.
    if (transfer_->state->over() || transfer_->abandoned.exchange(true)) return;
    network_.wake();
  }

 private:
  std::shared_ptr<Transfer> transfer_;
  Network& network_;
};

}  // namespace

HopStart startHop(const HopRequest& request) {
  using Kind = HttpError::Kind;
  if (const auto& load = curl::loadLibrary(); !load) return load.error();
  Network* network = Network::get();
  if (!network) return HttpError{Kind::ClientUnavailable, "cannot start the HTTP client"};
  auto prepared = curl::prepareTransfer(request);
  if (!prepared) return prepared.error();
  auto hop = std::make_unique<CurlHop>(*prepared, *network);
  network->submit(std::move(*prepared));
  return std::unique_ptr<HttpHop>(std::move(hop));
}

}  // namespace platform
