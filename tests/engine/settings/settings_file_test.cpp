#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "engine/settings/settings_loading.h"
#include "engine/settings/settings_table.h"
#include "platform/system.h"

namespace engine::settings {
namespace {

// The settings the cases look at, by name.
struct Config {
  std::string BaseURL;
  std::string APIKey;
  std::int64_t MultiPV = 1;
  std::string LogFile;
  std::string FallbackEngine;
  bool UseClock = false;
  std::int64_t MoveOverhead = 100;
};

SettingValues valuesOf(const Config& config) {
  SettingValues values;
  values.set(kBaseUrl, config.BaseURL);
  values.set(kApiKey, config.APIKey);
  values.set(kMultiPV, config.MultiPV);
  values.set(kLogFile, config.LogFile);
  values.set(kFallbackEngine, config.FallbackEngine);
  values.set(kUseClock, config.UseClock);
  values.set(kMoveOverhead, config.MoveOverhead);
  return values;
}

// Applies `text` onto `config` through the settings' values; which settings
// it set, by name.
struct AppliedMembers {
  bool BaseURL, APIKey, MultiPV, LogFile, FallbackEngine, UseClock, MoveOverhead;
};
AppliedMembers applySettingsFile(std::string_view text, Config& config) {
  SettingValues values = valuesOf(config);
  const auto applied = settings::applySettingsFile(text, values);
  config = {values.get(kBaseUrl),  values.get(kApiKey),   values.get(kMultiPV), values.get(kLogFile),
            values.get(kFallbackEngine), values.get(kUseClock), values.get(kMoveOverhead)};
  return {applied[kBaseUrl.index],        applied[kApiKey.index],   applied[kMultiPV.index],
          applied[kLogFile.index],        applied[kFallbackEngine.index], applied[kUseClock.index],
          applied[kMoveOverhead.index]};
}

constexpr std::int64_t kDefaultMoveOverhead = 100;

// Values as the environment left them, before the file is applied.
Config before() { return Config{"https://env.example", "env-key", 3, "env.log", "/env/engine"}; }

TEST(ApplySettingsFile, AppliesWhatTheFileHolds) {
  const struct {
    std::string file;
    Config expected;
  } cases[] = {
      {R"({"baseUrl":"https://file.example//","apiKey":" file key ","multipv":9,"logFile":" C:\\logs\\q.log "})",
       {"https://file.example//", " file key ", 9, " C:\\logs\\q.log ", "/env/engine"}},
      {R"({"multipv":0})", {"https://env.example", "env-key", 0, "env.log", "/env/engine"}},
      {R"({"multipv":-9223372036854775808})",
       {"https://env.example", "env-key", INT64_MIN, "env.log", "/env/engine"}},
      {R"({"BASEURL":"u","ApiKey":"k","MultiPV":2,"LOGFILE":"l"})", {"u", "k", 2, "l", "/env/engine"}},
      // U+212A KELVIN SIGN folds to k, raw and escaped.
      {"{\"api\xE2\x84\xAA" "ey\":\"k\"}", {"https://env.example", "k", 3, "env.log", "/env/engine"}},
      {R"({"api\u212aey":"k"})", {"https://env.example", "k", 3, "env.log", "/env/engine"}},
      {R"({"apiKey":"first","apikey":"second"})", {"https://env.example", "second", 3, "env.log", "/env/engine"}},
      {"\r\n\t {\"apiKey\":\"k\"} \n", {"https://env.example", "k", 3, "env.log", "/env/engine"}},
      {R"({"apiKey":"","logFile":""})", {"https://env.example", "", 3, "", "/env/engine"}},
      // The path is used as it stands: blanks and all, or empty for none.
      {R"({"fallbackEngine":" C:\\Engines\\sf 17.exe "})",
       {"https://env.example", "env-key", 3, "env.log", " C:\\Engines\\sf 17.exe "}},
      {R"({"FALLBACKENGINE":""})", {"https://env.example", "env-key", 3, "env.log", ""}},
      {R"({"fallbackEngine":7,"apiKey":"k"})", {"https://env.example", "k", 3, "env.log", "/env/engine"}},
      {R"({"fallbackEngine":null})", {"https://env.example", "env-key", 3, "env.log", "/env/engine"}},
  };
  for (const auto& c : cases) {
    Config config = before();
    applySettingsFile(c.file, config);
    EXPECT_EQ(config.BaseURL, c.expected.BaseURL) << c.file;
    EXPECT_EQ(config.APIKey, c.expected.APIKey) << c.file;
    EXPECT_EQ(config.MultiPV, c.expected.MultiPV) << c.file;
    EXPECT_EQ(config.LogFile, c.expected.LogFile) << c.file;
    EXPECT_EQ(config.FallbackEngine, c.expected.FallbackEngine) << c.file;
  }
}

// Where a setting came from: a member counts when it took effect, also with
// the value the setting already had, and not when it was null, of the wrong
// type or in a file that does not decode.
TEST(ApplySettingsFile, SaysWhichMembersTookEffect) {
  const struct {
    std::string file;
    bool baseUrl, apiKey, multipv, logFile, fallbackEngine, useClock, moveOverhead;
  } cases[] = {
      {R"({"apiKey":"env-key"})", false, true, false, false, false, false, false},
      {R"({"multipv":3,"baseUrl":"https://env.example"})", true, false, true, false, false, false, false},
      {R"({"LOGFILE":"x.log","apiKey":null})", false, false, false, true, false, false, false},
      {R"({"apiKey":5,"multipv":"4","logFile":["x"],"baseUrl":"u"})", true, false, false, false, false, false, false},
      {R"({"apiKey":"k","multipv":2} x)", false, false, false, false, false, false, false},
      {"", false, false, false, false, false, false, false},
      {R"({"FallbackEngine":"/env/engine"})", false, false, false, false, true, false, false},
      {R"({"useClock":false,"moveOverhead":100})", false, false, false, false, false, true, true},
      {R"({"useClock":null,"moveOverhead":"100"})", false, false, false, false, false, false, false},
  };
  for (const auto& c : cases) {
    Config config = before();
    const auto applied = applySettingsFile(c.file, config);
    EXPECT_EQ(applied.BaseURL, c.baseUrl) << c.file;
    EXPECT_EQ(applied.APIKey, c.apiKey) << c.file;
    EXPECT_EQ(applied.MultiPV, c.multipv) << c.file;
    EXPECT_EQ(applied.LogFile, c.logFile) << c.file;
    EXPECT_EQ(applied.FallbackEngine, c.fallbackEngine) << c.file;
    EXPECT_EQ(applied.UseClock, c.useClock) << c.file;
    EXPECT_EQ(applied.MoveOverhead, c.moveOverhead) << c.file;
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
    Config config = before();
    applySettingsFile(file, config);
    EXPECT_EQ(config.APIKey, "k") << file;
    EXPECT_EQ(config.BaseURL, "https://env.example") << file;
    EXPECT_EQ(config.MultiPV, 3) << file;
    EXPECT_EQ(config.LogFile, "env.log") << file;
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
  for (const std::string& file : cases) {
    Config config = before();
    applySettingsFile(file, config);
    EXPECT_EQ(config.APIKey, "env-key") << file;
    EXPECT_EQ(config.BaseURL, "https://env.example") << file;
    EXPECT_EQ(config.MultiPV, 3) << file;
    EXPECT_EQ(config.LogFile, "env.log") << file;
  }
}

// The clock settings: a flag that takes JSON true or false only, and a
// number of milliseconds (clamped later, when the settings are loaded).
TEST(ApplySettingsFile, ReadsTheClockSettings) {
  const struct {
    std::string file;
    bool useClockBefore;
    bool useClock;
    std::int64_t moveOverhead;
  } cases[] = {
      {R"({"useClock":true,"moveOverhead":250})", false, true, 250},
      {R"({"USECLOCK":false,"MoveOverhead":0})", true, false, 0},
      {R"({"useClock":true,"useClock":false})", true, false, kDefaultMoveOverhead},
      {R"({"moveOverhead":9000})", false, false, 9000},
      {R"({"moveOverhead":-5})", false, false, -5},
      {R"({"useClock":null,"moveOverhead":null})", true, true, kDefaultMoveOverhead},
      {R"({"useClock":"true","moveOverhead":"50"})", false, false, kDefaultMoveOverhead},
      {R"({"useClock":1,"moveOverhead":50.0})", false, false, kDefaultMoveOverhead},
      {R"({"useClock":0,"moveOverhead":true})", true, true, kDefaultMoveOverhead},
      {R"({"useClock":[true],"moveOverhead":{"ms":50}})", false, false, kDefaultMoveOverhead},
  };
  for (const auto& c : cases) {
    Config config = before();
    config.UseClock = c.useClockBefore;
    applySettingsFile(R"({"apiKey":"k",)" + c.file.substr(1), config);
    EXPECT_EQ(config.UseClock, c.useClock) << c.file;
    EXPECT_EQ(config.MoveOverhead, c.moveOverhead) << c.file;
    EXPECT_EQ(config.APIKey, "k") << c.file << ": the other members still apply";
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
