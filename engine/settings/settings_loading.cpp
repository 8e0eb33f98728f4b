#include "engine/settings/settings_loading.h"

#include <optional>
#include <variant>
#include <utility>

#include "engine/base/json_decode.h"
#include "engine/settings/settings_table.h"
#include "platform/system.h"

namespace engine::settings {

namespace {

constexpr const char* kSettingsFile = "engine.json";

struct SettingsFile {
  std::string path;
  std::string text;
};

// The first settings file that can be read whole. Only a regular file
// within the bound counts, so nothing else standing at a place can stop or
// swamp the start-up.
std::optional<SettingsFile> readSettingsFile() {
  for (SettingsFilePlace& place : settingsFilePlaces()) {
    if (auto text = platform::readRegularFile(place.path, kMaxSettingsFileBytes)) {
      return SettingsFile{std::move(place.path), std::move(*text)};
    }
  }
  return std::nullopt;
}

// What a settings file's member fills: an optional of the setting's type,
// set only when the member took effect.
using FileValue = std::variant<std::optional<std::string>, std::optional<std::int64_t>, std::optional<bool>>;

FileValue emptyFileValue(const SettingRow& row) {
  if (std::holds_alternative<std::int64_t>(row.byDefault)) return std::optional<std::int64_t>();
  if (std::holds_alternative<bool>(row.byDefault)) return std::optional<bool>();
  return std::optional<std::string>();
}

struct FileValues {
  std::vector<FileValue> byRow;
};

// The members of the settings that have one, each filling its setting's
// optional.
JsonMembers fileMembers(FileValues& file) {
  JsonMembers members(file.byRow.size());
  const auto rows = settingsTable();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    members[i].name = rows[i].member;
    std::visit([&](auto& value) { members[i].field = &value; }, file.byRow[i]);
  }
  std::erase_if(members, [](const JsonMember& member) { return member.name.empty(); });
  return members;
}

// The value `row`'s environment variable gives it, if any.
std::optional<SettingValue> fromEnvironment(const SettingRow& row) {
  if (row.environment.empty()) return std::nullopt;
  const auto found = platform::environmentVariable(std::string(row.environment).c_str());
  if (!found || found->empty()) return std::nullopt;
  return valueFromText(row, *found);
}

}  // namespace

std::vector<SettingsFilePlace> settingsFilePlaces() {
  std::vector<SettingsFilePlace> places;
  places.push_back({"beside the program", platform::pathIn(platform::programDirectory().value_or("."), kSettingsFile)});
  if (const auto folder = platform::userSettingsDirectory()) {
    places.push_back({"in your settings folder", platform::pathIn(*folder, kSettingsFile)});
  }
  places.push_back({"in the current directory", kSettingsFile});
  return places;
}

std::vector<bool> applySettingsFile(std::string_view text, SettingValues& values) {
  FileValues file;
  for (const SettingRow& row : settingsTable()) file.byRow.push_back(emptyFileValue(row));
  // A file that does not decode is passed over without a word, and leaves
  // every member unset.
  decodeJson(text, file, fileMembers);
  std::vector<bool> applied(file.byRow.size(), false);
  for (std::size_t i = 0; i < file.byRow.size(); ++i) {
    std::visit([&](auto& value) {
      if (!value) return;
      values.setAt(i, std::move(*value));
      applied[i] = true;
    }, file.byRow[i]);
  }
  return applied;
}

LoadedSettings loadSettings() {
  LoadedSettings loaded;
  const auto rows = settingsTable();
  loaded.sources.assign(rows.size(), SettingSource::Default);
  const auto took = [&](std::size_t i, SettingSource source) {
    loaded.sources[i] = source;
    const auto* text = std::get_if<std::string>(&loaded.values.at(i));
    if (rows[i].secret && text && !text->empty()) loaded.secrets.push_back(*text);
  };
  for (const SettingRow& row : rows) {
    if (auto value = fromEnvironment(row)) {
      loaded.values.setAt(row.index, std::move(*value));
      took(row.index, SettingSource::Environment);
    }
  }
  if (const auto file = readSettingsFile()) {
    loaded.settingsFile = file->path;
    const auto applied = applySettingsFile(file->text, loaded.values);
    for (std::size_t i = 0; i < applied.size(); ++i) {
      if (applied[i]) took(i, SettingSource::SettingsFile);
    }
  }
  for (const SettingRow& row : rows) loaded.values.setAt(row.index, normalised(row, loaded.values.at(row.index)));
  return loaded;
}

}  // namespace engine::settings
