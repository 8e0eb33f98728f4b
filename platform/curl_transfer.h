// One hop run by libcurl: its easy handle with the client settings, and what
// the network thread and the hop's owner share about it.
#pragma once

#include "platform/curl_library.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "platform/http_transport.h"

namespace platform::curl {

struct EasyCleanup {
  void operator()(CURL* easy) const { lib().easy_cleanup(easy); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;

struct SlistCleanup {
  void operator()(curl_slist* list) const { lib().slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistCleanup>;

struct Transfer {
  explicit Transfer(std::size_t pauseAbove) : state(std::make_shared<HopState>(pauseAbove)) {}

  // Filled before the transfer is handed over, then touched only by the
  // network thread, which releases the handle and the list when it is done.
  EasyHandle easy;
  HeaderList headers;
  std::string requestBody;
  char curlError[CURL_ERROR_SIZE] = {};
  // Where the network thread is in the reply's headers: a 1xx reply is not
  // the one the caller waits for.
  long headerStatus = 0;
  std::string headerLocation;
  bool headersDone = false;
  // Whether the request was let go to its connection, and whether the
  // network thread then held it back before libcurl wrote it (again).
  bool letGo = false;
  enum class HeldBack { No, Unsent, Unanswered } heldBack = HeldBack::No;

  const std::shared_ptr<HopState> state;
  // Set by the hop's owner, acted on by the network thread.
  std::atomic<bool> abandoned = false;
  std::atomic<bool> resumeWanted = false;
};

// The transfer, or why it could not be made (ClientUnavailable).
using PreparedTransfer = HttpResult<std::shared_ptr<Transfer>>;

// Builds the easy handle for `request`. The network thread must be running,
// since it owns libcurl's global state.
PreparedTransfer prepareTransfer(const HopRequest& request);

// Whether the transfer went over a connection libcurl kept open, once it has
// one: libcurl counts the connections it had to make for it.
std::optional<bool> connectionReused(const Transfer& transfer);

// Records the failure of a finished transfer in its state: libcurl's
// detailed message if it wrote one, else the text of its code; or why the
// request was held back.
void recordFailure(Transfer& transfer, CURLcode code);

}  // namespace platform::curl
