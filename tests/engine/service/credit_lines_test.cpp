#include "engine/service/credit_lines.h"

#include <gtest/gtest.h>

#include <string>

namespace engine::service {
namespace {

TEST(CreditLine, EmptyBalanceIsUnavailable) {
  EXPECT_EQ(creditLine(""), "info string Quorvik credits: unavailable");
}

TEST(CreditLine, NumbersGetTwoDecimals) {
  const struct {
    std::string balance;
    std::string shown;
  } cases[] = {
      {"12.5", "12.50"},
      {"7", "7.00"},
      {"-2.5", "-2.50"},
      {"+3", "3.00"},
      {"00012", "12.00"},
      {".5", "0.50"},
      {"5.", "5.00"},
      {"1E3", "1000.00"},
      {"2.5e-1", "0.25"},
      {"-0", "-0.00"},
      // Rounded from the exact binary value, ties to even.
      {"0.125", "0.12"},
      {"0.375", "0.38"},
      {"2.675", "2.67"},
      {"0.005", "0.01"},
      // Underscores between digits.
      {"1_000.5", "1000.50"},
      {"1e1_0", "10000000000.00"},
      // Hexadecimal with a binary exponent.
      {"0x1p-2", "0.25"},
      {"0X1.8P1", "3.00"},
      {"-0x.8p1", "-1.00"},
      {"0x1P+4", "16.00"},
      {"0x_1p0", "1.00"},
      {"0xA_Bp0", "171.00"},
      // Too small for a double is zero, not out of range.
      {"1e-400", "0.00"},
      {"-1e-400", "-0.00"},
      {"1e-99999999999999999999", "0.00"},
      {"0x1p-2000", "0.00"},
      {"0e99999", "0.00"},
      {"1.7976931348623157e308",
       "17976931348623157081452742373170435679807056752584499659891747680315726078002853876058955863276687817154"
       "04589535143824642343213268894641827684675467035375169860499105765512820762454900903893289440758685084551"
       "33942304583236903222948165808559332123348274797826204144723168738177180919299881250404026184124858368.00"},
      // Infinity and not-a-number, in any letter case.
      {"inf", "+Inf"},
      {"+Infinity", "+Inf"},
      {"-INF", "-Inf"},
      {"nan", "NaN"},
      {"NaN", "NaN"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(creditLine(c.balance), "info string Quorvik credits: " + c.shown) << c.balance;
  }
}

TEST(CreditLine, OtherTextIsShownAsItStands) {
  const std::string cases[] = {
      "about 3",
      " 12.5",
      "12.5 ",
      "12,5",
      "50%",
      "1e400",
      "-1e400",
      "1.7976931348623159e308",
      "1e99999999999999999999",
      "0x1p2000",
      "0x1.8",
      "0x",
      "0xp1",
      "0x1p",
      ".",
      "-",
      "1e",
      "1e+",
      "1e_5",
      "1__0",
      "_1",
      "1_",
      "1_.5",
      "1._5",
      "1_e5",
      "0b101",
      "infin",
      "infinityy",
      "-nan",
      "+NaN",
      "\xD9\xA1",  // ARABIC-INDIC DIGIT ONE
  };
  for (const std::string& balance : cases) {
    EXPECT_EQ(creditLine(balance), "info string Quorvik credits: " + balance) << balance;
  }
}

// Each digit before the point, or zero after it, shifts the value by one
// power as the exponent does, however far the exponent goes: a long text
// with a huge exponent can still fall on either side of the double range.
TEST(CreditLine, LongDigitRunsDecideAgainstHugeExponents) {
  const std::string zeros(100001, '0');
  const std::string beyondRange = "0." + zeros + "1e1000000";  // 10^899998
  EXPECT_EQ(creditLine(beyondRange), "info string Quorvik credits: " + beyondRange.substr(0, 900));
  EXPECT_EQ(creditLine("1" + zeros + "e-1000000"), "info string Quorvik credits: 0.00");  // 10^-899999
  EXPECT_EQ(creditLine("0x1" + zeros + "p-2000000"), "info string Quorvik credits: 0.00");  // 2^-1599996
}

}  // namespace
}  // namespace engine::service
