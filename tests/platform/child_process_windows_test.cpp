#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "child_test_support.h"
#include "platform/child_process.h"

namespace platform {
namespace {

using namespace childtest;

TEST(ChildProcessWindows, InheritsNoHandleBeyondTheStandardOnes) {
  ScratchFolder scratch;
  const auto marker = scratch.path() / "inheritable";
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  // Inheritable, as a handle of another part of this program might be.
  const HANDLE stray = CreateFileW(marker.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   &inheritable, CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(stray, INVALID_HANDLE_VALUE);
  auto child = startHelper();
  ASSERT_TRUE(child);
  const auto seen = ask(*child, "inherited " + std::to_string(reinterpret_cast<std::uintptr_t>(stray)));
  CloseHandle(stray);
  EXPECT_EQ(seen.find("inheritable"), std::string::npos) << seen;
}

TEST(ChildProcessWindows, VariablesAreWithheldAndAddedWhateverTheirLetterCase) {
  SetEnvironmentVariableW(L"QUORVIK_TEST_SECRET", L"s3cret");
  SetEnvironmentVariableW(L"QUORVIK_TEST_SECRET_NOT", L"kept");
  SetEnvironmentVariableW(L"QUORVIK_TEST_PLAIN", L"plain");
  auto changed = ChildProcess::start(
      helperPath(), {.withheld = {"quorvik_test_secret"},
                     .added = {{"quorvik_test_plain", "replaced"}, {"QUORVIK_TEST_NEW", "new"}, {"A_FIRST", "a"}}});
  auto whole = ChildProcess::start(helperPath());
  SetEnvironmentVariableW(L"QUORVIK_TEST_SECRET", nullptr);
  SetEnvironmentVariableW(L"QUORVIK_TEST_SECRET_NOT", nullptr);
  SetEnvironmentVariableW(L"QUORVIK_TEST_PLAIN", nullptr);
  ASSERT_TRUE(changed) << changed.error().text;
  ASSERT_TRUE(whole) << whole.error().text;

  EXPECT_EQ(ask(**changed, "env QUORVIK_TEST_SECRET"), "unset");
  EXPECT_EQ(ask(**changed, "env QUORVIK_TEST_SECRET_NOT"), "kept");
  EXPECT_EQ(ask(**changed, "env QUORVIK_TEST_PLAIN"), "replaced");
  EXPECT_EQ(ask(**changed, "env QUORVIK_TEST_NEW"), "new");
  EXPECT_EQ(ask(**changed, "env A_FIRST"), "a");
  EXPECT_EQ(ask(**whole, "env QUORVIK_TEST_SECRET"), "s3cret");
  EXPECT_EQ(ask(**whole, "env QUORVIK_TEST_NEW"), "unset");
}

TEST(ChildProcessWindows, TerminatedProgramIsGoneByItsId) {
  auto child = startHelper();
  ASSERT_TRUE(child);
  const DWORD id = static_cast<DWORD>(std::stoul(ask(*child, "pid")));
  ASSERT_TRUE(child->writeLine("hang", CancelSignal::make()));
  child->terminate();
  const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
  if (process != nullptr) {
    EXPECT_EQ(WaitForSingleObject(process, 0), WAIT_OBJECT_0);
    CloseHandle(process);
  }
}

TEST(ChildProcessWindows, PathWithADoubleQuoteIsRefused) {
  const auto started = ChildProcess::start("C:\\a\"b.exe");
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().text, "cannot start C:\\a\"b.exe: the path holds a double quote");
}

}  // namespace
}  // namespace platform
