#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/settings/settings_loading.h"
#include "engine/settings/settings_table.h"
#include "platform/system.h"

namespace engine::settings {
namespace {

using namespace std::string_literals;

// Settings as a case names them: each by its option's name, with its value.
using Named = std::vector<std::pair<std::string_view, SettingValue>>;

const SettingRow& rowOf(std::string_view option) {
  for (const SettingRow& row : settingsTable()) {
    if (row.option == option) return row;
  }
  ADD_FAILURE() << "no setting named " << option;
  return settingsTable().front();
}

// `values` with the settings `named` set as it says.
SettingValues with(SettingValues values, const Named& named) {
  for (const auto& [option, value] : named) values.setAt(rowOf(option).index, value);
  return values;
}

// Values as the environment left them, before the file is applied.
SettingValues before() {
  return with({}, {{"APIKey", "env-key"s},
                   {"BaseURL", "https://env.example"s},
                   {"MultiPV", std::int64_t{3}},
                   {"LogFile", "env.log"s},
                   {"FallbackEngine", "/env/engine"s},
                   {"AnalysisCache", "/env/analyses.db"s}});
}

// The options of the settings a file set, in the table's order.
std::vector<std::string_view> namesOf(const std::vector<bool>& applied) {
  std::vector<std::string_view> names;
  for (const SettingRow& row : settingsTable()) {
    if (row.index < applied.size() && applied[row.index]) names.push_back(row.option);
  }
  return names;
}

// Every setting of the table as `file` left it, against `expected`.
void expectSettings(const SettingValues& got, const SettingValues& expected, const std::string& file) {
  for (const SettingRow& row : settingsTable()) {
    EXPECT_EQ(got.at(row.index), expected.at(row.index)) << row.option << ", from " << file;
  }
}

// `file` applied onto `values`, as the loading applies it.
SettingValues applied(const std::string& file, SettingValues values) {
  applySettingsFile(file, values);
  return values;
}

TEST(ApplySettingsFile, AppliesWhatTheFileHolds) {
  const struct {
    std::string file;
    Named changed;  // from before(); every other setting stays
  } cases[] = {
      {R"({"baseUrl":"https://file.example//","apiKey":" file key ","multipv":9,"logFile":" C:\\logs\\q.log "})",
       {{"APIKey", " file key "s},
        {"BaseURL", "https://file.example//"s},
        {"MultiPV", std::int64_t{9}},
        {"LogFile", " C:\\logs\\q.log "s}}},
      {R"({"multipv":0})", {{"MultiPV", std::int64_t{0}}}},
      {R"({"multipv":-9223372036854775808})", {{"MultiPV", std::int64_t{INT64_MIN}}}},
      {R"({"BASEURL":"u","ApiKey":"k","MultiPV":2,"LOGFILE":"l"})",
       {{"APIKey", "k"s}, {"BaseURL", "u"s}, {"MultiPV", std::int64_t{2}}, {"LogFile", "l"s}}},
      // U+212A KELVIN SIGN folds to k, raw and escaped.
      {"{\"api\xE2\x84\xAA" "ey\":\"k\"}", {{"APIKey", "k"s}}},
      {R"({"api\u212aey":"k"})", {{"APIKey", "k"s}}},
      {R"({"apiKey":"first","apikey":"second"})", {{"APIKey", "second"s}}},
      {"\r\n\t {\"apiKey\":\"k\"} \n", {{"APIKey", "k"s}}},
      {R"({"apiKey":"","logFile":""})", {{"APIKey", ""s}, {"LogFile", ""s}}},
      // A path is used as it stands: blanks and all, or empty for none.
      {R"({"fallbackEngine":" C:\\Engines\\sf 17.exe "})", {{"FallbackEngine", " C:\\Engines\\sf 17.exe "s}}},
      {R"({"FALLBACKENGINE":""})", {{"FallbackEngine", ""s}}},
      {R"({"fallbackEngine":7,"apiKey":"k"})", {{"APIKey", "k"s}}},
      {R"({"fallbackEngine":null})", {}},
      {R"({"analysisCache":" D:\\Analyses\\q.db "})", {{"AnalysisCache", " D:\\Analyses\\q.db "s}}},
      {R"({"AnalysisCache":"","analysisCache":null})", {{"AnalysisCache", ""s}}},
  };
  for (const auto& c : cases) {
    expectSettings(applied(c.file, before()), with(before(), c.changed), c.file);
  }
}

// Each setting the table gives a member is read from the file under it.
TEST(ApplySettingsFile, ReadsTheMemberOfEverySettingInTheTable) {
  for (const SettingRow& row : settingsTable()) {
    if (row.member.empty()) continue;
    SCOPED_TRACE(std::string(row.option));
    std::string json;
    SettingValue value;
    if (const auto* number = std::get_if<std::int64_t>(&row.byDefault)) {
      value = *number + 1;
      json = std::to_string(*number + 1);
    } else if (const auto* flag = std::get_if<bool>(&row.byDefault)) {
      value = !*flag;
      json = *flag ? "false" : "true";
    } else {
      value = "from the file"s;
      json = R"("from the file")";
    }
    const std::string file = "{\"" + std::string(row.member) + "\":" + json + "}";
    SettingValues values = before();
    EXPECT_EQ(namesOf(applySettingsFile(file, values)), std::vector<std::string_view>{row.option});
    expectSettings(values, with(before(), {{row.option, value}}), file);
  }
}

// Where a setting came from: a member counts when it took effect, also with
// the value the setting already had, and not when it was null, of the wrong
// type or in a file that does not decode.
TEST(ApplySettingsFile, SaysWhichMembersTookEffect) {
  const struct {
    std::string file;
    std::vector<std::string_view> set;  // in the table's order
  } cases[] = {
      {R"({"apiKey":"env-key"})", {"APIKey"}},
      {R"({"multipv":3,"baseUrl":"https://env.example"})", {"BaseURL", "MultiPV"}},
      {R"({"LOGFILE":"x.log","apiKey":null})", {"LogFile"}},
      {R"({"apiKey":5,"multipv":"4","logFile":["x"],"baseUrl":"u"})", {"BaseURL"}},
      {R"({"apiKey":"k","multipv":2} x)", {}},
      {"", {}},
      {R"({"FallbackEngine":"/env/engine"})", {"FallbackEngine"}},
      {R"({"useClock":false,"moveOverhead":100})", {"UseClock", "MoveOverhead"}},
      {R"({"useClock":null,"moveOverhead":"100"})", {}},
      {R"({"analysisCache":"/env/analyses.db","logFile":7})", {"AnalysisCache"}},
  };
  for (const auto& c : cases) {
    SettingValues values = before();
    EXPECT_EQ(namesOf(applySettingsFile(c.file, values)), c.set) << c.file;
  }
}

// Null, unknown members and members that cannot be stored are passed over;
// the members around them still apply.
TEST(ApplySettingsFile, SkipsWhatCannotBeStored) {
  const std::string cases[] = {
      R"({"apiKey":"k","multipv":"4"})",
      R"({"apiKey":"k","multipv":2.0})",
      R"({"apiKey":"k","multipv":1e1})",
      R"({"apiKey":"k","multipv":9223372036854775808})",
      R"({"apiKey":"k","multipv":true})",
      R"({"apiKey":"k","multipv":null,"baseUrl":null})",
      R"({"apiKey":"k","baseUrl":5,"multipv":[1]})",
      R"({"apiKey":"k","baseUrl":{"url":"u"}})",
      R"({"apiKey":"k","logFile":7,"multipv":null})",
      R"({"apiKey":"k","api_key":"x","api-key":"y","base url":"z"})",
      R"({"apiKey":"k","nested":{"apiKey":"x","multipv":1},"list":[{"baseUrl":"y"}],"x":1e400})",
  };
  for (const std::string& file : cases) {
    expectSettings(applied(file, before()), with(before(), {{"APIKey", "k"s}}), file);
  }
}

TEST(ApplySettingsFile, InvalidOrNonObjectFileChangesNothing) {
  const std::string cases[] = {
      "",
      R"({"apiKey":"k"} x)",
      R"({"apiKey":"k"}})",
      R"({"apiKey":"k",})",
      R"({"apiKey":"k")",
      R"({apiKey:"k"})",
      "\xEF\xBB\xBF{\"apiKey\":\"k\"}",
      "{\"apiKey\":\"k\"}\f",
      std::string("{\"apiKey\":\"k\"}\0", 15),
      R"({"apiKey":"k","multipv":01})",
      R"([{"apiKey":"k"}])",
      R"("apiKey")",
      "null",
      "5",
  };
  for (const std::string& file : cases) expectSettings(applied(file, before()), before(), file);
}

// The clock settings: a flag that takes JSON true or false only, and a
// number of milliseconds (clamped later, when the settings are loaded).
TEST(ApplySettingsFile, ReadsTheClockSettings) {
  const std::int64_t defaultMoveOverhead = SettingValues().get(kMoveOverhead);
  const struct {
    std::string file;
    bool useClockBefore;
    bool useClock;
    std::int64_t moveOverhead;
  } cases[] = {
      {R"({"useClock":true,"moveOverhead":250})", false, true, 250},
      {R"({"USECLOCK":false,"MoveOverhead":0})", true, false, 0},
      {R"({"useClock":true,"useClock":false})", true, false, defaultMoveOverhead},
      {R"({"moveOverhead":9000})", false, false, 9000},
      {R"({"moveOverhead":-5})", false, false, -5},
      {R"({"useClock":null,"moveOverhead":null})", true, true, defaultMoveOverhead},
      {R"({"useClock":"true","moveOverhead":"50"})", false, false, defaultMoveOverhead},
      {R"({"useClock":1,"moveOverhead":50.0})", false, false, defaultMoveOverhead},
      {R"({"useClock":0,"moveOverhead":true})", true, true, defaultMoveOverhead},
      {R"({"useClock":[true],"moveOverhead":{"ms":50}})", false, false, defaultMoveOverhead},
  };
  for (const auto& c : cases) {
    // The other members still apply.
    const std::string file = R"({"apiKey":"k",)" + c.file.substr(1);
    const SettingValues start = with(before(), {{"UseClock", c.useClockBefore}});
    expectSettings(applied(file, start),
                   with(start, {{"APIKey", "k"s}, {"UseClock", c.useClock}, {"MoveOverhead", c.moveOverhead}}), file);
  }
}

// What may stand where the settings file should be. Only a regular file of
// at most 1 MiB is read; anything else is passed over at once, never waited
// on, never read without bound.
TEST(SettingsFileReading, ReadsOnlyASmallRegularFile) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("settings-file-test-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const auto write = [](std::string content) {
    return [content](const fs::path& path) { std::ofstream(path, std::ios::binary) << content; };
  };
  const auto sparse = [](std::uintmax_t size) {
    return [size](const fs::path& path) {
      std::ofstream(path, std::ios::binary).close();
      fs::resize_file(path, size);
    };
  };
  const std::string full(kMaxSettingsFileBytes, ' ');
  const struct {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::optional<std::string> content;
  } cases[] = {
      {"small file", write(R"({"apiKey":"k"})"), R"({"apiKey":"k"})"},
      {"empty file", write(""), ""},
      {"file of exactly 1 MiB", write(full), full},
      {"file one byte over", write(full + " "), std::nullopt},
      {"sparse file of 2 GiB", sparse(std::uintmax_t{2} << 30), std::nullopt},
      {"nothing there", [](const fs::path&) {}, std::nullopt},
      {"directory", [](const fs::path& path) { fs::create_directory(path); }, std::nullopt},
      {"FIFO", [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, std::nullopt},
      {"link to /dev/zero", [](const fs::path& path) { fs::create_symlink("/dev/zero", path); }, std::nullopt},
      {"link to /dev/null", [](const fs::path& path) { fs::create_symlink("/dev/null", path); }, std::nullopt},
      {"link to a small file", [&](const fs::path& path) {
         write("{}")(dir / "target");
         fs::create_symlink(dir / "target", path);
       }, "{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir / "engine.json";
    c.make(path);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(platform::readRegularFile(path.string(), kMaxSettingsFileBytes), c.content);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace engine::settings
