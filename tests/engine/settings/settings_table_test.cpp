// The settings table against what the user reads: the README's table of
// settings and the manual page's list; and the rules a row must keep.
#include "engine/settings/settings_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/text.h"

#if !defined(QUORVIK_README) || !defined(QUORVIK_MANUAL)
#error "QUORVIK_README and QUORVIK_MANUAL must name the README and the manual page by the build"
#endif

namespace engine::settings {
namespace {

// One setting as a document lists it: a row of the README's table, an
// entry of the manual page.
struct ListedSetting {
  std::string description;
  std::string environment;  // empty when the cell is
  std::string member;       // the first quoted name in the cell, empty when there is none
  std::string option;
};

std::vector<std::string> cells(const std::string& line) {
  std::vector<std::string> found;
  std::istringstream in(line.substr(1));
  for (std::string cell; std::getline(in, cell, '|');) {
    const auto first = cell.find_first_not_of(' ');
    const auto last = cell.find_last_not_of(' ');
    found.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
  }
  return found;
}

// The text between the first pair of `open` and `close` in `cell`.
std::string between(const std::string& cell, std::string_view open, std::string_view close) {
  const auto start = cell.find(open);
  if (start == std::string::npos) return {};
  const auto end = cell.find(close, start + open.size());
  return end == std::string::npos ? "" : cell.substr(start + open.size(), end - start - open.size());
}

// The rows of the table under the header "| Setting | Environment | ...".
std::vector<ListedSetting> readmeRows() {
  std::ifstream file(QUORVIK_README);
  EXPECT_TRUE(file) << "cannot read " << QUORVIK_README;
  std::vector<ListedSetting> rows;
  bool inTable = false;
  for (std::string line; std::getline(file, line);) {
    if (line == "| Setting | Environment | `engine.json` member | UCI option |") {
      inTable = true;
      continue;
    }
    if (!inTable || line.rfind("|---", 0) == 0) continue;
    if (line.empty() || line.front() != '|') break;
    const auto row = cells(line);
    if (row.size() != 4) {
      ADD_FAILURE() << "not a row of four cells: " << line;
      continue;
    }
    rows.push_back({row[0], between(row[1], "`", "`"), between(row[2], "`\"", "\"`"), between(row[3], "`", "`")});
  }
  return rows;
}

// `listed` names every setting, in the table's order, with the table's UCI
// option, environment variable and settings-file member.
void expectTheTablesNames(const std::vector<ListedSetting>& listed, std::string_view document) {
  const auto table = settingsTable();
  ASSERT_EQ(listed.size(), table.size()) << "one entry per setting in " << document;
  for (std::size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(std::string(table[i].option));
    EXPECT_EQ(listed[i].option, table[i].option);
    EXPECT_EQ(listed[i].environment, table[i].environment);
    EXPECT_EQ(listed[i].member, table[i].member);
  }
}

// The README's table names every setting and gives a number's range.
TEST(SettingsTable, IsTheReadmesTable) {
  const auto readme = readmeRows();
  expectTheTablesNames(readme, "the README");
  const auto table = settingsTable();
  for (std::size_t i = 0; i < table.size() && i < readme.size(); ++i) {
    const SettingRow& row = table[i];
    if (std::holds_alternative<std::int64_t>(row.byDefault)) {
      const std::string range = std::to_string(row.min) + " to " + std::to_string(row.max);
      EXPECT_NE(readme[i].description.find(range), std::string::npos) << readme[i].description << ": " << range;
    }
  }
}

// The entries of the manual page's SETTINGS section: each ".TP" followed by
// a line of bold names, "\fBOption\fR, \fBVARIABLE\fR, \fB"member"\fR",
// the variable only where the setting has one.
std::vector<ListedSetting> manualEntries() {
  std::ifstream file(QUORVIK_MANUAL);
  EXPECT_TRUE(file) << "cannot read " << QUORVIK_MANUAL;
  std::vector<ListedSetting> entries;
  bool inSection = false;
  bool afterTag = false;
  for (std::string line; std::getline(file, line);) {
    if (line.rfind(".SH", 0) == 0) inSection = line == ".SH SETTINGS";
    if (!inSection) continue;
    if (afterTag) {
      std::vector<std::string> names;
      for (std::size_t at = 0; (at = line.find("\\fB", at)) != std::string::npos;) {
        const auto end = line.find("\\fR", at);
        names.push_back(line.substr(at + 3, end - at - 3));
        at = end;
      }
      ListedSetting entry;
      entry.option = names.empty() ? "" : names.front();
      for (std::size_t i = 1; i < names.size(); ++i) {
        if (names[i].front() == '"') {
          entry.member = names[i].substr(1, names[i].size() - 2);
        } else {
          entry.environment = names[i];
        }
      }
      entries.push_back(entry);
    }
    afterTag = line == ".TP";
  }
  return entries;
}

TEST(SettingsTable, IsTheManualPagesList) { expectTheTablesNames(manualEntries(), "the manual page"); }

// Each setting has names of its own, and a number's default lies within its
// range, so that the uci answer never announces a value the option refuses.
TEST(SettingsTable, EachRowHasNamesOfItsOwnAndADefaultInItsRange) {
  const auto table = settingsTable();
  for (std::size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(std::string(table[i].option));
    for (std::size_t j = i + 1; j < table.size(); ++j) {
      EXPECT_FALSE(text::equalFold(table[j].option, table[i].option));
      if (!table[i].environment.empty()) {
        EXPECT_NE(table[i].environment, table[j].environment);
      }
      if (!table[i].member.empty()) {
        EXPECT_FALSE(text::equalFold(table[j].member, table[i].member));
      }
    }
    if (const auto* number = std::get_if<std::int64_t>(&table[i].byDefault)) {
      EXPECT_LE(table[i].min, *number);
      EXPECT_LE(*number, table[i].max);
    }
  }
}

}  // namespace
}  // namespace engine::settings
