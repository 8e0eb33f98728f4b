/*
 * Holds the settings as one shared, immutable set that is replaced rather than edited. A change is
 * logged, made in a copy, swapped in under the lock and then passed to that setting's watchers.
 */
#include "engine/settings/settings_store.h"

#include <string>
#include <utility>

#include "engine/settings/settings_log.h"
#include "engine/settings/settings_table.h"

namespace engine::settings {

namespace {

void hideIfSecret(DebugLog& log, const SettingRow& row, const SettingValue& value) {
  if (row.secret) hideEverywhere(log, std::get<std::string>(value));
}

}  // namespace

SettingsStore::SettingsStore(SettingValues initial, DebugLog& log)
    : log_(log), watchers_(kSettingCount), values_(std::make_shared<const SettingValues>(std::move(initial))) {
  for (const SettingRow& row : settingsTable()) hideIfSecret(log_, row, values_->at(row.index));
}

std::shared_ptr<const SettingValues> SettingsStore::snapshot() const {
  const std::lock_guard lock(mu_);
  return values_;
}

void SettingsStore::set(const OptionChange& change) {
  logSettingChange(log_, change);
  hideIfSecret(log_, settingsTable()[change.setting], change.value);
  // Edits a copy, so a snapshot handed out earlier keeps its old values.
  auto values = std::make_shared<SettingValues>(*snapshot());
  values->setAt(change.setting, change.value);
  {
    const std::lock_guard lock(mu_);
    values_ = std::move(values);
  }
  // Runs with the lock released, so a watcher can call snapshot() without deadlocking on `mu_`.
  for (const auto& watcher : watchers_[change.setting]) watcher(change.value);
}

}  // namespace engine::settings
