// The debug log as the program uses it: what reaches the file, in what
// order, and what never does.
#include "engine/log/debug_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/output/line_writer.h"
#include "scratch_folder.h"

namespace engine {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kWait = 10s;

class Reports final : public output::LineWriter {
 public:
  void write(std::string_view lines) override {
    const std::lock_guard lock(mu_);
    text_ += lines;
  }
  std::string text() {
    const std::lock_guard lock(mu_);
    return text_;
  }

 private:
  std::mutex mu_;
  std::string text_;
};

// "2026-12-16T14:03:07.123Z " and then "<mark> <text>".
constexpr std::string_view kTimeForm = "dddd-dd-ddTdd:dd:dd.dddZ ";
constexpr std::size_t kTimeAndBlank = kTimeForm.size();

bool hasLogForm(std::string_view line) {
  if (line.size() < kTimeAndBlank + 2 || line[kTimeAndBlank + 1] != ' ') return false;
  if (std::string_view("<>*").find(line[kTimeAndBlank]) == std::string_view::npos) return false;
  for (std::size_t i = 0; i < kTimeAndBlank; ++i) {
    const bool digit = line[i] >= '0' && line[i] <= '9';
    if (kTimeForm[i] == 'd' ? !digit : line[i] != kTimeForm[i]) return false;
  }
  return true;
}

class DebugLogTest : public testing::Test {
 protected:
  std::string path(const std::string& name) const { return folder_.path(name); }

  // The lines of a log file without their time, after checking its form.
  static std::vector<std::string> logged(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
      EXPECT_TRUE(hasLogForm(line)) << line;
      lines.push_back(line.size() > kTimeAndBlank ? line.substr(kTimeAndBlank) : std::string());
    }
    return lines;
  }

  // The logged lines after the header that starts every file.
  static std::vector<std::string> afterHeader(const std::string& path) {
    auto lines = logged(path);
    const auto header = std::find_if(lines.begin(), lines.end(),
                                     [](const std::string& l) { return l.rfind("* Quorvik UCI ", 0) != 0; });
    return {header, lines.end()};
  }

  Reports reports;

 private:
  enginetest::ScratchFolder folder_{"debug-log-test"};
};

TEST_F(DebugLogTest, LogsEveryLineInOrderAfterAHeader) {
  DebugLog log;
  log.reportTo(reports);
  log.setting("MultiPV", "1 (default)");
  log.input("uci");  // no file yet: not logged
  log.setFile(path("log"));
  log.input("isready");
  log.output("readyok\n");
  log.input("go infinite");
  log.output("info depth 1 pv e2e4\ninfo string Quorvik credits: 5.00\n");
  log.event("POST /api/engine/stream: 200");
  log.setting("MultiPV", "3 (option)");
  log.flush(kWait);
  const auto lines = logged(path("log"));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_TRUE(lines[0].rfind("* Quorvik UCI 1.3.0 on ", 0) == 0) << lines[0];
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()),
            (std::vector<std::string>{"* MultiPV: 1 (default)", "> isready", "< readyok", "> go infinite",
                                      "< info depth 1 pv e2e4", "< info string Quorvik credits: 5.00",
                                      "* POST /api/engine/stream: 200", "* MultiPV: 3 (option)"}));
  EXPECT_EQ(reports.text(), "");
}

TEST_F(DebugLogTest, NeverHoldsAKeyTheProgramHeld) {
  DebugLog log;
  log.hideValueOf("APIKey");
  log.hide("sk-env");
  log.setFile(path("log"));
  log.input("setoption name APIKey value sk-option");
  log.hide("sk-option");
  log.output("info string Quorvik error: the key sk-env is not known; neither is sk-option\n");
  log.event("GET /api/engine/me: transport error: bad sk-option");
  log.input("setoption name APIKey value  sk-later ");
  log.hide("sk-later");
  log.input("say sk-later");
  log.flush(kWait);
  EXPECT_EQ(afterHeader(path("log")),
            (std::vector<std::string>{"> setoption name APIKey value ***",
                                      "< info string Quorvik error: the key *** is not known; neither is ***",
                                      "* GET /api/engine/me: transport error: bad ***",
                                      "> setoption name APIKey value ***", "> say ***"}));
}

TEST_F(DebugLogTest, SwitchesFilesAndStops) {
  DebugLog log;
  log.reportTo(reports);
  log.setFile(path("first"));
  log.input("one");
  log.setFile(path("second"));
  log.input("two");
  log.setFile("");
  log.input("three");
  log.setFile(path("first"));
  log.input("four");
  log.flush(kWait);
  EXPECT_EQ(afterHeader(path("second")), std::vector<std::string>{"> two"});
  const auto first = logged(path("first"));
  EXPECT_EQ(std::count(first.begin(), first.end(), "> one"), 1);
  EXPECT_EQ(first.back(), "> four");
  EXPECT_EQ(std::count(first.begin(), first.end(), "> three"), 0);
  EXPECT_EQ(reports.text(), "");
}

// The log files this process holds open, as /proc/self/fd shows them.
int openFilesIn(const std::string& folder) {
  int open = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const auto target = fs::read_symlink(entry.path(), error);
    if (!error && target.string().rfind(folder, 0) == 0) ++open;
  }
  return open;
}

// However quickly the file changes, at most one log file is open at a time:
// the one before is closed before the next is opened.
TEST_F(DebugLogTest, OneFileOpenAtATimeThroughABurstOfChanges) {
  if (!fs::exists("/proc/self/fd")) GTEST_SKIP() << "no /proc/self/fd to count open files";
  const std::string folder = path("");
  DebugLog log;
  log.reportTo(reports);
  int most = 0;
  for (int i = 0; i < 2000; ++i) {
    log.setFile(path("log" + std::to_string(i % 3)));
    log.input("change " + std::to_string(i));
    most = std::max(most, openFilesIn(folder));
  }
  log.flush(kWait);
  EXPECT_LE(most, 1);
  EXPECT_EQ(afterHeader(path("log1")).back(), "> change 1999");
  EXPECT_EQ(reports.text(), "");
}

// A file that cannot be opened or written is said once, logging stops, and
// the next file set works again.
TEST_F(DebugLogTest, AFileThatCannotBeWrittenIsSaidOnceAndStopsTheLog) {
  const std::string said = "info string Quorvik: cannot write the log file: ";
  DebugLog log({40, std::size_t{8} << 20});
  log.reportTo(reports);
  log.setFile(path("missing/log"));
  log.input("lost");
  log.flush(kWait);
  const auto first = reports.text();
  EXPECT_EQ(first.rfind(said, 0), 0u) << first;
  EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 1);

  // Full at 40 bytes, and the full file cannot be moved aside.
  fs::create_directories(path("log.1/inside"));
  log.setFile(path("log"));
  for (int i = 0; i < 20; ++i) {
    log.input("line " + std::to_string(i));
    log.flush(kWait);
  }
  const auto text = reports.text();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
  EXPECT_EQ(text.find(said, text.find('\n') + 1), text.find('\n') + 1) << text;

  log.setFile(path("other"));
  log.input("again");
  log.flush(kWait);
  EXPECT_EQ(afterHeader(path("other")).back(), "> again");
  EXPECT_FALSE(fs::exists(path("missing")));
}

// Lines the writer cannot take in time are dropped, and said to be.
TEST_F(DebugLogTest, LinesBeyondTheQueueBoundAreCountedInTheLog) {
  DebugLog log({debuglog::kMaxLogBytes, 100});
  log.setFile(path("log"));
  log.flush(kWait);
  constexpr int kLines = 50;
  for (int i = 0; i < kLines; ++i) log.output(std::string(30, 'x') + "\n");
  log.flush(kWait);
  const auto lines = afterHeader(path("log"));
  constexpr std::string_view kDropped = " lines were not logged: the log file could not keep up";
  int logged = 0;
  int counted = 0;
  for (const auto& line : lines) {
    if (line == "< " + std::string(30, 'x')) ++logged;
    if (line.starts_with("* ") && line.ends_with(kDropped)) counted += std::stoi(line.substr(2));
  }
  EXPECT_GT(counted, 0);
  EXPECT_EQ(logged + counted, kLines);
}

}  // namespace
}  // namespace engine
