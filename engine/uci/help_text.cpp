/*
 * Builds the --help text from fixed prose and two generated parts: a table with one line per
 * setting and a list of the places searched for the settings file. Both parts measure their widest
 * entry first and then pad the others to it, so a new setting or place shows up aligned without an
 * edit here.
 */
#include "engine/uci/help_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <variant>
#include <vector>

#include "engine/base/program_name.h"
#include "engine/settings/settings_loading.h"
#include "engine/settings/settings_table.h"

#ifndef QUORVIK_READ_MORE
#error "QUORVIK_READ_MORE must be defined by the build"
#endif

namespace engine {

namespace {

using Row = std::array<std::string, 4>;

// A number carries its range, so MultiPV reads "1 (1 to 5)"; an empty text becomes "(empty)" so
// that the cell is not blank.
std::string defaultText(const settings::SettingRow& row) {
  if (const auto* number = std::get_if<std::int64_t>(&row.byDefault)) {
    return std::to_string(*number) + " (" + std::to_string(row.min) + " to " + std::to_string(row.max) + ")";
  }
  if (const auto* flag = std::get_if<bool>(&row.byDefault)) return *flag ? "true" : "false";
  const auto text = std::get<std::string_view>(row.byDefault);
  return text.empty() ? "(empty)" : std::string(text);
}

// The rows as columns, each as wide as its widest cell, two blanks apart.
std::string columns(const std::vector<Row>& rows) {
  // The widths start at zero and take in the heading row too, since it is passed as an ordinary
  // row.
  std::array<std::size_t, 4> widths{};
  for (const Row& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  std::string text;
  for (const Row& row : rows) {
    std::string line = " ";
    for (std::size_t i = 0; i < row.size(); ++i) {
      line += ' ';
      line += row[i];
      // One blank of the gap is added here and the other before the next cell. With
      // "FallbackEngine" (14) as the widest, "UCI option" (10) gets 14 - 10 + 1 = 5 blanks, then 1
      // more.
      if (i + 1 < row.size()) line.append(widths[i] - row[i].size() + 1, ' ');
    }
    // An empty last cell would leave blanks at the end. If the line is all blanks,
    // find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole line is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    text += line + "\n";
  }
  return text;
}

// A settings file's member as it is written there.
std::string quoted(std::string_view member) {
  // A setting without a member gets an empty cell, not a bare pair of quotes.
  if (member.empty()) return {};
  std::string text = "\"";
  text += member;
  text += '"';
  return text;
}

std::string settingsColumns() {
  std::vector<Row> rows{{"UCI option", "Environment", "engine.json", "Default"}};
  for (const settings::SettingRow& row : settings::settingsTable()) {
    rows.push_back({std::string(row.option), std::string(row.environment), quoted(row.member), defaultText(row)});
  }
  return columns(rows);
}

std::string placesText() {
  const auto places = settings::settingsFilePlaces();
  std::size_t width = 0;
  // As the maximum, `width` is at least each place's length, so the unsigned subtraction below
  // cannot wrap.
  for (const auto& place : places) width = std::max(width, place.where.size());
  std::string text;
  for (const auto& place : places) {
    text += "  " + std::string(place.where) + ":" + std::string(width - place.where.size() + 1, ' ') + place.path + "\n";
  }
  return text;
}

}  // namespace

std::string helpText() {
  // The std::string comes first so that + joins text; QUORVIK_READ_MORE must be a string literal,
  // as it is merged with its neighbours at compile time.
  return std::string(kProgramName) +
         "\n"
         "A UCI chess engine that does no searching of its own: it hands every search\n"
         "to the Quorvik analysis service over HTTPS and passes the service's lines\n"
         "and your credit balance on to the chess program.\n"
         "\n"
         "A chess program starts it: add this program to yours as a UCI engine.\n"
         "Started without arguments, it reads UCI commands on standard input.\n"
         "\n"
         "Usage: quorvik-uci [--help | --version]\n"
         "\n"
         "Settings, in rising precedence: the default, the environment, the settings\n"
         "file engine.json, the chess program's engine options (UCI options):\n"
         "\n" +
         settingsColumns() +
         "\n"
         "The settings file is read from the first of these places that holds one:\n" +
         placesText() +
         "for example: { \"apiKey\": \"your key\", \"multipv\": 3 }\n"
         "\n"
         "Read more: " QUORVIK_READ_MORE "\n";
}

}  // namespace engine
