// The UCI commands: one input line at a time, as the command loop reads them.
#pragma once

#include <memory>
#include <string_view>

#include "engine/output/line_writer.h"
#include "engine/search/game_position.h"
#include "engine/search/search_frame.h"
#include "engine/search/search_slot.h"
#include "engine/settings/settings_store.h"

namespace engine {

class CommandLoop {
 public:
  // All must outlive the loop.
  CommandLoop(settings::SettingsStore& settings, SearchSlot& slot, SearchFrame& searches, output::LineWriter& out);
  CommandLoop(const CommandLoop&) = delete;
  CommandLoop& operator=(const CommandLoop&) = delete;

  // Handles one input line; false when the program is to end ("quit").
  bool handle(std::string_view line);

 private:
  settings::SettingsStore& settings_;
  SearchSlot& slot_;
  SearchFrame& searches_;
  output::LineWriter& out_;
  // The game the chess program set. Only the command loop reads and writes
  // it; a search is handed the game it began with, which is never changed.
  std::shared_ptr<const Game> game_;
};

}  // namespace engine
