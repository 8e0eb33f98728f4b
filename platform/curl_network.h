// The network thread. libcurl lets a connection cache serve only one thread
// at a time, yet connections are to be reused by requests from the search,
// the credit ticker and the command loop; so one thread runs every transfer
// in one multi handle, and callers only hand transfers over and wait.
#pragma once

#include "platform/curl_library.h"

#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/curl_transfer.h"

namespace platform::curl {

struct MultiCleanup {
  void operator()(CURLM* multi) const { lib().multi_cleanup(multi); }
};
using MultiHandle = std::unique_ptr<CURLM, MultiCleanup>;

class Network {
 public:
  // The network thread, started by the first call, so that a run without
  // requests never sets up libcurl. Null if it could not be started.
  static Network* get();

  Network(const Network&) = delete;
  Network& operator=(const Network&) = delete;
  ~Network();

  void submit(std::shared_ptr<Transfer> transfer);
  // Tells the thread to look at the transfers again: one was abandoned or
  // its reader wants it resumed.
  void wake();

 private:
  static std::unique_ptr<Network> start();
  explicit Network(MultiHandle multi);
  void run();
  void admit(std::shared_ptr<Transfer> transfer);
  void tend();
  void collectFinished();
  void finish(Transfer& transfer, CURLcode code);
  void retire(CURL* easy);

  MultiHandle multi_;
  std::thread thread_;
  std::mutex inboxMu_;
  std::vector<std::shared_ptr<Transfer>> inbox_;  // guarded by inboxMu_
  bool stopping_ = false;                         // guarded by inboxMu_
  std::map<CURL*, std::shared_ptr<Transfer>> active_;  // network thread only
};

}  // namespace platform::curl
