// One request run by libcurl: its easy handle with the client settings, and
// the state shared between the thread that waits for the reply and the
// network thread that runs the transfer.
#pragma once

#include "platform/curl_library.h"

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "platform/http.h"

namespace platform::curl {

struct EasyCleanup {
  void operator()(CURL* easy) const { lib().easy_cleanup(easy); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;

struct SlistCleanup {
  void operator()(curl_slist* list) const { lib().slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistCleanup>;

// What the waiting caller wants, so that the network thread wakes it only
// then: each wake-up is a thread switch on the way to the reply.
enum class Delivery {
  WholeReply,  // the end of the transfer, or the body reaching pauseAbove
  Pieces,      // the status, then every piece of the body as it arrives
};

struct Transfer {
  // Filled before the transfer is handed over, then touched only by the
  // network thread, which releases the handle and the list when it is done.
  EasyHandle easy;
  HeaderList headers;
  std::string requestBody;
  char curlError[CURL_ERROR_SIZE] = {};
  // Where the network thread is in the reply's headers. A redirect that will
  // be followed, or a 1xx reply, is not the status the caller waits for.
  long headerStatus = 0;
  bool headerRedirects = false;
  bool headersDone = false;
  // Above this many unread bytes the transfer pauses until the reader
  // catches up.
  std::size_t pauseAbove = 0;
  Delivery delivery = Delivery::Pieces;

  std::mutex mu;
  std::condition_variable changed;
  // Guarded by mu.
  bool statusKnown = false;
  long status = 0;
  std::string received;  // body bytes not yet taken by the caller
  bool finished = false;
  std::string error;  // set when the transfer finished by a failure
  bool cancelled = false;
  bool abandoned = false;
  bool paused = false;
  bool resumeWanted = false;
};

struct PreparedTransfer {
  std::shared_ptr<Transfer> transfer;
  std::string error;
};

// Builds the easy handle for an already checked `request`. The network
// thread must be running, since it owns libcurl's global state.
PreparedTransfer prepareTransfer(const HttpRequest& request, std::size_t pauseAbove, Delivery delivery);

// The error text of a finished transfer: libcurl's detailed message if it
// wrote one, else the text of its code.
std::string transferErrorText(const Transfer& transfer, CURLcode code);

}  // namespace platform::curl
