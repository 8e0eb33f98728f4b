// The settings in force: written by the command loop alone, read by any
// thread through a snapshot, which is never changed once handed out.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

#include "engine/log/debug_log.h"
#include "engine/settings/option_change.h"
#include "engine/settings/setting_values.h"

namespace engine::settings {

class SettingsStore {
 public:
  // `log` hears of every change and must outlive the store; a secret among
  // `initial` is hidden everywhere at once.
  SettingsStore(SettingValues initial, DebugLog& log);
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  // The values in force now, from any thread.
  std::shared_ptr<const SettingValues> snapshot() const;

  // A setoption, on the command loop: the change is logged, a secret is
  // hidden everywhere before it is stored, then the setting's watchers run.
  void set(const OptionChange& change);

  // Runs `action` now with the setting's value, and on the command loop
  // after every change of it, in the order the watchers were given.
  template <class T>
  void watch(Setting<T> setting, std::type_identity_t<std::function<void(const T&)>> action) {
    action(snapshot()->get(setting));
    watchers_[setting.index].push_back(
        [action = std::move(action)](const SettingValue& value) { action(std::get<T>(value)); });
  }

 private:
  DebugLog& log_;
  // Read and written by the command loop only.
  std::vector<std::vector<std::function<void(const SettingValue&)>>> watchers_;  // by row

  mutable std::mutex mu_;
  std::shared_ptr<const SettingValues> values_;  // replaced whole under `mu_`
};

}  // namespace engine::settings
