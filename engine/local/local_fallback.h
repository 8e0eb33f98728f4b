// The local engine as the search frame's fallback: the FallbackEngine
// setting's engine, started on first need, kept between searches, ended when
// the setting changes, when it fails, and when the program ends.
#pragma once

#include <memory>
#include <mutex>

#include "engine/local/local_engine.h"
#include "engine/search_backend.h"

namespace engine {
class Engine;
}

namespace engine::local {

class LocalFallback final : public LocalBackend {
 public:
  // `engine` must outlive every search.
  explicit LocalFallback(Engine& engine) : engine_(engine) {}
  LocalFallback(const LocalFallback&) = delete;
  LocalFallback& operator=(const LocalFallback&) = delete;

  SearchEnd takeOver(const SearchOrder& order) override;
  void settingChanged() override;
  void end() override;

 private:
  Engine& engine_;

  // Each field below is read and written only while `mu_` is held. The
  // engine process is started under it too, so that end() finds every
  // process there is to end.
  std::mutex mu_;
  std::shared_ptr<LocalEngine> running_;  // the engine kept between searches
  bool inUse_ = false;                    // a search is speaking to `running_`
  bool ended_ = false;                    // the program is ending
};

}  // namespace engine::local
