// The local engine as the search frame's fallback: the engine at the path a
// search read, started on first need (or ahead of a search on the clock),
// kept between searches, ended when the path setting changes, when it
// fails, and when the program ends. A copy of this program started as some
// program's local engine starts none.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <vector>

#include "engine/local/local_engine.h"
#include "core/result.h"
#include "engine/output/line_writer.h"
#include "engine/search/search_backend.h"
#include "engine/search/search_writers.h"

namespace engine::local {

class LocalFallback final : public LocalBackend {
 public:
  // The engine's lines go to `out`, its best moves to `best`; both must
  // outlive every search. The engine's environment holds none of the
  // variables `withheld`. Whether this program is itself a local engine
  // (kLocalEngineMark) is read from the environment here.
  LocalFallback(output::LineWriter& out, BestMoveSink& best, std::vector<std::string> withheld);
  LocalFallback(const LocalFallback&) = delete;
  LocalFallback& operator=(const LocalFallback&) = delete;

  SearchEnd takeOver(const SearchOrder& order) override;
  void prepare(const SearchOrder& order) override;
  void pathChanged(const std::string& path) override;
  void end() override;

 private:
  // The engine of `path`, for the caller alone until it calls release:
  // waits while another task speaks to it, until `signal` fires or `until`
  // passes, then starts it if need be. Otherwise how the search ends.
  using Claim = core::Result<std::shared_ptr<LocalEngine>, SearchEnd>;
  Claim claim(const std::string& path, const platform::SignalPtr& signal,
              std::optional<platform::Clock::time_point> until);
  // Gives the engine back; ends it when it failed, was left searching, or
  // its setting changed meanwhile.
  void release(const std::shared_ptr<LocalEngine>& local);

  output::LineWriter& out_;
  BestMoveSink& best_;
  const std::vector<std::string> withheld_;
  const bool isLocalEngine_;  // this program is some program's local engine

  // Each field below is read and written only while `mu_` is held. The
  // engine process is started under it too, so that end() finds every
  // process there is to end.
  std::mutex mu_;
  std::condition_variable released_;
  std::string path_;                      // the path setting in force
  std::shared_ptr<LocalEngine> running_;  // the engine kept between searches
  bool inUse_ = false;                    // a task is speaking to `running_`
  bool ended_ = false;                    // the program is ending
};

}  // namespace engine::local
