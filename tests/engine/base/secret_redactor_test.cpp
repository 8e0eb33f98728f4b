/*
 * Registers overlapping, repeated and empty keys with SecretRedactor, then checks that redact()
 * replaces each exact, case-sensitive match in place with three asterisks, whatever the length of
 * the key.
 */
#include "engine/base/secret_redactor.h"

#include <gtest/gtest.h>

#include <string>

namespace engine {
namespace {

TEST(SecretRedactor, EveryHeldKeyIsHiddenWhereverItStands) {
  SecretRedactor redactor;
  redactor.hide("");  // an empty key hides nothing
  redactor.hide("sk-abc");
  redactor.hide("abc");  // inside the longer one, which goes first
  redactor.hide("sk-abc");
  redactor.hide("Ab Cd");
  const struct {
    std::string text;
    std::string logged;
  } cases[] = {
      {"info string Quorvik error: bad key sk-abc!", "info string Quorvik error: bad key ***!"},
      {"sk-abcsk-abc sk-ab", "****** sk-ab"},
      {"xabcx and Ab Cd", "x***x and ***"},
      {"ab cd, SK-ABC", "ab cd, SK-ABC"},
      {"", ""},
  };
  // Copied, as redact() edits its argument and the table is const.
  for (auto c : cases) {
    redactor.redact(c.text);
    EXPECT_EQ(c.text, c.logged);
  }
}

}  // namespace
}  // namespace engine
