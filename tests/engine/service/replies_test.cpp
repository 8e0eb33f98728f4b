/*
 * Pins down how the service's JSON texts are read and written. Each of three decoders takes one
 * reply or event and returns a freshly filled record beside an optional JsonError. The tests hold
 * the decoders to two kinds of failure: Malformed, which leaves the record empty, and WrongType,
 * which loses the offending value but keeps the rest. So a caller may still use a record that came
 * with a WrongType error. The last test goes the other way, comparing the encoder's request body
 * byte for byte.
 */
#include "engine/service/replies.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace engine::service {
namespace {

using Moves = std::vector<std::string>;

// The error's text, empty when there is none.
std::string errorText(const std::optional<JsonError>& error) { return error ? error->text : ""; }

// Whether `error` is one of `kind`.
bool isKind(const std::optional<JsonError>& error, JsonError::Kind kind) { return error && error->kind == kind; }

// Reserves the full length first, so the largest use here, 1000000 copies of a 5-byte piece, grows
// the string without reallocating. Zero times gives an empty string.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out.append(piece);
  return out;
}

TEST(DecodeApiResult, FillsEveryMember) {
  const auto decoded = decodeApiResult(R"({
      "engine": "Deep 1", "bestmove": "e2e4", "depth": 20, "charged": "0.5",
      "balances": {"total": "99.5"}, "message": "",
      "lines": [
        {"depth": 20, "multipv": 1, "nodes": 123456, "score": {"type": "cp", "value": -35}, "pv": ["e2e4", "e7e5"]},
        {"depth": 19, "multipv": 2, "nodes": 7, "score": {"type": "mate", "value": 3}, "pv": []}
      ]})");
  // An assertion rather than an expectation: after a failed decoding the checks below would only
  // repeat the same fault. The size check further down is one too, because indexing past the end
  // of the vector is undefined.
  ASSERT_EQ(errorText(decoded.error), "");
  const ApiResult& result = decoded.result;
  EXPECT_EQ(result.Answer.engine, "Deep 1");
  EXPECT_EQ(result.Answer.bestMove, "e2e4");
  EXPECT_EQ(result.Charged, "0.5");
  EXPECT_EQ(result.Balances.Total, "99.5");
  ASSERT_EQ(result.Answer.lines.size(), 2u);
  EXPECT_EQ(result.Answer.lines[0].Depth, 20);
  EXPECT_EQ(result.Answer.lines[0].MultiPV, 1);
  EXPECT_EQ(result.Answer.lines[0].Nodes, 123456);
  EXPECT_EQ(result.Answer.lines[0].Score.Type, "cp");
  EXPECT_EQ(result.Answer.lines[0].Score.Value, -35);
  EXPECT_EQ(result.Answer.lines[0].PV, (Moves{"e2e4", "e7e5"}));
  EXPECT_EQ(result.Answer.lines[1].Score.Type, "mate");
  EXPECT_EQ(result.Answer.lines[1].Score.Value, 3);
  EXPECT_TRUE(result.Answer.lines[1].PV.empty());
}

// Text that is not one well-formed JSON value fills nothing, not even the
// members read before the fault.
TEST(DecodeApiResult, MalformedReplyFillsNothing) {
  // Apart from the two blank texts, each case holds a valid message "m" before or around its
  // fault, so an empty Message shows that what was already read is dropped. The form feed and the
  // byte order mark count as faults because JSON knows only space, tab, CR and LF as blanks. The
  // last two strings pass their length, 16, since a literal converted without it would end at the
  // NUL: 15 characters of object plus a trailing NUL, then a NUL inside the text.
  const std::string cases[] = {
      "",
      "   ",
      R"({"message":"m"} x)",
      R"({"message":"m"}{})",
      R"({"message":"m"})" "\f",
      "\xEF\xBB\xBF" R"({"message":"m"})",
      R"({"message":"m")",
      R"({"message":"m",})",
      R"({"message":'m'})",
      R"({"message":"m"/* note */})",
      R"({"message":"m","depth":01})",
      R"({"message":"m","depth":NaN})",
      R"({"message":"m","depth":+1})",
      R"({"message":"m","depth":.5})",
      R"({"message":"m","x":"bad \q escape"})",
      "{\"message\":\"m\",\"x\":\"tab\tinside\"}",
      "{\"message\":\"m\"}\xFF",
      R"({"message":"m","x":"\u12"})",
      std::string("{\"message\":\"m\"}\0", 16),
      std::string("{\"message\":\"m\0\"}", 16),
  };
  for (const std::string& reply : cases) {
    const auto decoded = decodeApiResult(reply);
    EXPECT_NE(errorText(decoded.error), "") << reply;
    EXPECT_TRUE(isKind(decoded.error, JsonError::Kind::Malformed)) << reply;
    EXPECT_EQ(decoded.result.Message, "") << reply;
  }
}

// The four blanks that JSON allows, in front and behind. Anything else behind the value makes the
// reply malformed, as the cases above show.
TEST(DecodeApiResult, BlanksTabsAndLineBreaksMayEncloseTheValue) {
  const auto decoded = decodeApiResult(" \t\r\n{\"message\":\"m\"}\r\n\t ");
  EXPECT_EQ(errorText(decoded.error), "");
  EXPECT_EQ(decoded.result.Message, "m");
}

// A null member reads like a missing one, at the top, inside balances or in place of the whole
// reply. None of these may be reported as a wrong type.
TEST(DecodeApiResult, NullLeavesEverythingEmptyWithoutFailure) {
  const std::string cases[] = {
      "null",
      " null\n",
      R"({"engine":null,"bestmove":null,"depth":null,"lines":null,"charged":null,"balances":null,"message":null})",
      R"({"balances":{"total":null},"lines":[]})",
  };
  for (const std::string& reply : cases) {
    const auto decoded = decodeApiResult(reply);
    EXPECT_EQ(errorText(decoded.error), "") << reply;
    EXPECT_EQ(decoded.result.Answer.engine, "") << reply;
    EXPECT_TRUE(decoded.result.Answer.lines.empty()) << reply;
    EXPECT_EQ(decoded.result.Balances.Total, "") << reply;
  }
}

// These are well-formed JSON, so the kind is WrongType and not Malformed. The object inside the
// array must not be taken for the reply, which is why its message has to stay unread.
TEST(DecodeApiResult, TopLevelValueThatIsNotAnObjectFails) {
  for (const std::string reply : {"[]", R"([{"message":"m"}])", "5", R"("message")", "true"}) {
    const auto decoded = decodeApiResult(reply);
    EXPECT_NE(errorText(decoded.error), "") << reply;
    EXPECT_TRUE(isKind(decoded.error, JsonError::Kind::WrongType)) << reply;
    EXPECT_EQ(decoded.result.Message, "") << reply;
  }
}

// A member of the wrong type is left empty, the others are still filled, and
// the failure names the member.
TEST(DecodeApiResult, WrongTypeFailsButKeepsTheOtherMembers) {
  // Integers must be written as plain digits: 1.0 and 1e2 are refused although their values are
  // whole. 9223372036854775808 is one above the signed 64-bit maximum and -9223372036854775809 one
  // below the minimum. The expected name is a dotted path that leaves out list positions, so a bad
  // move inside a line's list is reported as lines.pv.
  const struct {
    std::string member;  // JSON text of one member
    std::string named;   // expected in the error
  } cases[] = {
      {R"("bestmove":5)", "bestmove"},
      {R"("engine":["x"])", "engine"},
      {R"("engine":{"name":"x"})", "engine"},
      {R"("charged":0.5)", "charged"},
      {R"("depth":"20")", "depth"},
      {R"("depth":true)", "depth"},
      {R"("depth":1.0)", "depth"},
      {R"("depth":1e2)", "depth"},
      {R"("depth":1E+2)", "depth"},
      {R"("depth":9223372036854775808)", "depth"},
      {R"("depth":18446744073709551616)", "depth"},
      {R"("depth":-9223372036854775809)", "depth"},
      {R"("depth":1e400)", "depth"},
      {"\"depth\":" + repeat("9", 400), "depth"},
      {R"("lines":{})", "lines"},
      {R"("lines":"e2e4")", "lines"},
      {R"("lines":[5])", "lines"},
      {R"("lines":[{"pv":"e2e4"}])", "lines.pv"},
      {R"("lines":[{"pv":["e2e4",7]}])", "lines.pv"},
      {R"("lines":[{"score":{"value":1.5}}])", "lines.score.value"},
      {R"("lines":[{"score":[]}])", "lines.score"},
      {R"("balances":{"total":12.5})", "balances.total"},
      {R"("balances":"12.5")", "balances"},
  };
  for (const auto& c : cases) {
    // Wraps the member under test between good ones; the first case becomes
    // {"engine2":0,"message":"kept","bestmove":5,"charged":"1"}. The unknown engine2 holds a
    // number and must not be reported.
    const std::string reply = R"({"engine2":0,"message":"kept",)" + c.member + R"(,"charged":"1"})";
    const auto decoded = decodeApiResult(reply);
    // The quotes are part of the search, so "lines" is not satisfied by an error that names
    // "lines.pv".
    EXPECT_NE(errorText(decoded.error).find('"' + c.named + '"'), std::string::npos) << reply << " -> " << errorText(decoded.error);
    EXPECT_TRUE(isKind(decoded.error, JsonError::Kind::WrongType)) << reply;
    EXPECT_EQ(decoded.result.Message, "kept") << reply;
    EXPECT_EQ(decoded.result.Answer.bestMove, "") << reply;
    EXPECT_EQ(decoded.result.Balances.Total, "") << reply;
  }
}

// First means first in the text: lines comes before bestmove here, so the later fault does not
// replace the error already noted.
TEST(DecodeApiResult, ReportsTheFirstMemberOfTheWrongType) {
  const auto decoded = decodeApiResult(R"({"lines":[{"nodes":"1"}],"bestmove":5})");
  EXPECT_NE(errorText(decoded.error).find("\"lines.nodes\""), std::string::npos) << errorText(decoded.error);
}

// A bad element is not dropped, so positions still match the reply: "x" becomes a zero line at
// index 1, and the 1 in the move list becomes an empty text between "a" and "b".
TEST(DecodeApiResult, ListElementsOfTheWrongTypeStillTakeTheirPlace) {
  const auto decoded = decodeApiResult(R"({"lines":[{"depth":3},"x",{"pv":["a",1,"b"]}]})");
  EXPECT_NE(errorText(decoded.error), "");
  ASSERT_EQ(decoded.result.Answer.lines.size(), 3u);
  EXPECT_EQ(decoded.result.Answer.lines[0].Depth, 3);
  EXPECT_EQ(decoded.result.Answer.lines[1].Depth, 0);
  EXPECT_EQ(decoded.result.Answer.lines[2].PV, (Moves{"a", "", "b"}));
}

// Both ends of the range are accepted here, while the numbers one step beyond them are among the
// wrong types above. The top-level depth is checked only for being accepted; the value is compared
// on a line's depth.
TEST(DecodeApiResult, IntegersCoverTheSigned64BitRange) {
  const struct {
    std::string number;
    std::int64_t value;
  } cases[] = {
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"0", 0},
      {"-0", 0},
      {"-1", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(errorText(decodeApiResult(R"({"depth":)" + c.number + "}").error), "") << c.number;
    const auto decoded = decodeApiResult(R"({"lines":[{"depth":)" + c.number + "}]}");
    EXPECT_EQ(errorText(decoded.error), "") << c.number;
    ASSERT_EQ(decoded.result.Answer.lines.size(), 1u) << c.number;
    EXPECT_EQ(decoded.result.Answer.lines[0].Depth, c.value) << c.number;
  }
}

// Unknown values must be well formed but are not converted, so 1e400 and a 400-digit number do no
// harm. Known names inside an unknown member do not count either: the nested bestmove must not
// replace "e2e4", and the nested message 5 is no wrong type. Names are not trimmed and punctuation
// is not ignored, so "bestmove " and "best_move" are unknown too.
TEST(DecodeApiResult, UnknownMembersAreSkippedWhateverTheyHold) {
  const auto decoded = decodeApiResult(R"({
      "bestmove": "e2e4",
      "huge": 1e400, "long": )" + repeat("7", 400) + R"(, "tiny": -1e-400, "flag": false,
      "nested": {"bestmove": "a7a6", "message": 5, "lines": [[{"x": [1.5, null, true]}]]},
      "best_move": "b", "best-move": "c", "bestmove ": "d", "other": [{"message": 1}]})");
  EXPECT_EQ(errorText(decoded.error), "");
  EXPECT_EQ(decoded.result.Answer.bestMove, "e2e4");
  EXPECT_EQ(decoded.result.Message, "");
}

TEST(DecodeApiResult, NamesMatchWithoutRegardToLetterCase) {
  const struct {
    std::string reply;
    std::string bestMove;
    std::string message;
  } cases[] = {
      {R"({"BestMove":"e2e4"})", "e2e4", ""},
      {R"({"BESTMOVE":"e2e4","MESSAGE":"m"})", "e2e4", "m"},
      {R"({"bEsTmOvE":"e2e4"})", "e2e4", ""},
      // U+017F LONG S folds to s, written raw and escaped.
      {"{\"me\xC5\xBF\xC5\xBF" "age\":\"m\"}", "", "m"},
      {R"({"be\u017ftmove":"e2e4"})", "e2e4", ""},
      // U+0130 and U+0131 are no simple case forms of i.
      {R"({"me\u017f\u017fage":"m","l\u0130nes":5,"l\u0131nes":5})", "", "m"},
      // U+212A KELVIN SIGN folds to k, which no member here holds.
      {R"({"\u212Aessage":"m"})", "", ""},
      {R"({"best\u006dove":"e2e4"})", "e2e4", ""},
  };
  for (const auto& c : cases) {
    const auto decoded = decodeApiResult(c.reply);
    EXPECT_EQ(errorText(decoded.error), "") << c.reply;
    EXPECT_EQ(decoded.result.Answer.bestMove, c.bestMove) << c.reply;
    EXPECT_EQ(decoded.result.Message, c.message) << c.reply;
  }
}

// A repeated list replaces the earlier one and is not appended to it: lines goes from two elements
// to the single one with depth 3, and its moves from "a" to "b", "c".
TEST(DecodeApiResult, LaterDuplicateWins) {
  const auto decoded = decodeApiResult(R"({
      "bestmove": "a2a3", "BestMove": "b2b3", "bestmove": "e2e4",
      "lines": [{"depth": 1}, {"depth": 2}], "lines": [{"depth": 3, "pv": ["a"], "pv": ["b", "c"]}],
      "message": "first", "message": null,
      "depth": 5, "depth": 6})");
  EXPECT_EQ(errorText(decoded.error), "");
  EXPECT_EQ(decoded.result.Answer.bestMove, "e2e4");
  ASSERT_EQ(decoded.result.Answer.lines.size(), 1u);
  EXPECT_EQ(decoded.result.Answer.lines[0].Depth, 3);
  EXPECT_EQ(decoded.result.Answer.lines[0].PV, (Moves{"b", "c"}));
  EXPECT_EQ(decoded.result.Message, "first");  // null leaves a text as it is
}

// Lists differ from texts here: null clears a list already read, but leaves a text alone.
TEST(DecodeApiResult, NullEmptiesAListGivenEarlier) {
  const auto decoded = decodeApiResult(R"({"lines":[{"pv":["a"],"pv":null}],"lines":[{},null]})");
  EXPECT_EQ(errorText(decoded.error), "");
  ASSERT_EQ(decoded.result.Answer.lines.size(), 2u);
  // In the reply above the second lines list replaces the first, which hides the cleared moves.
  // Here the line survives, so its PV can be examined.
  const auto twice = decodeApiResult(R"({"lines":[{"pv":["a"],"pv":null}]})");
  ASSERT_EQ(twice.result.Answer.lines.size(), 1u);
  EXPECT_TRUE(twice.result.Answer.lines[0].PV.empty());
}

// Null elements keep their place as empty values, like elements of a wrong type, but without an
// error.
TEST(DecodeApiResult, EmptyOrNullLineIsAZeroLine) {
  const auto decoded = decodeApiResult(R"({"lines":[{},null,{"pv":["e2e4",null,"e7e5"]}]})");
  ASSERT_EQ(errorText(decoded.error), "");
  ASSERT_EQ(decoded.result.Answer.lines.size(), 3u);
  for (const AnalysisLine& line : {decoded.result.Answer.lines[0], decoded.result.Answer.lines[1]}) {
    EXPECT_EQ(line.Depth, 0);
    EXPECT_EQ(line.MultiPV, 0);
    EXPECT_EQ(line.Nodes, 0);
    EXPECT_EQ(line.Score.Type, "");
    EXPECT_EQ(line.Score.Value, 0);
    EXPECT_TRUE(line.PV.empty());
  }
  EXPECT_EQ(decoded.result.Answer.lines[2].PV, (Moves{"e2e4", "", "e7e5"}));
}

// The service may send bytes that are not UTF-8; the reply must still decode.
TEST(DecodeApiResult, InvalidTextInStringsBecomesReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  const struct {
    std::string message;  // raw JSON string contents
    std::string expected;
  } cases[] = {
      {"bad \xFF byte", "bad " + fffd + " byte"},
      {"cut \xE2\x82", "cut " + fffd + fffd},
      {"overlong \xC0\xAF", "overlong " + fffd + fffd},
      {"surrogate \xED\xA0\x80", "surrogate " + fffd + fffd + fffd},
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
      {"ok \xC3\xA9 \xF0\x9F\x98\x80", "ok \xC3\xA9 \xF0\x9F\x98\x80"},
      {R"(\ud83d\ude00)", "\xF0\x9F\x98\x80"},
      {R"(\ud800)", fffd},
      {R"(\udc00x)", fffd + "x"},
      {R"(\ud83d\u0041)", fffd + "A"},
      {R"(\ud83d\ud83d\ude00)", fffd + "\xF0\x9F\x98\x80"},
      {R"(\\ud800)", R"(\ud800)"},
      {R"(\"\ud800)", "\"" + fffd},
  };
  for (const auto& c : cases) {
    // The second member has a stray \xFF in its name, so names must put up with such bytes as
    // well. It matches no known member, and its number is skipped.
    const auto decoded = decodeApiResult(R"({"message":")" + c.message + R"(","m)" "\xFF" R"(":1})");
    EXPECT_EQ(errorText(decoded.error), "") << c.message;
    EXPECT_EQ(decoded.result.Message, c.expected) << c.message;
  }
}

// Too much depth counts as malformed even when the brackets are balanced. The last case has the
// object plus 10000 arrays, one level over the limit, and loses the message read before them.
TEST(DecodeApiResult, DeepNestingFailsQuickly) {
  const auto start = std::chrono::steady_clock::now();
  const std::string cases[] = {
      repeat("[", 1000000),
      repeat("[", 1000000) + repeat("]", 1000000),
      repeat(R"({"a":)", 1000000),
      R"({"message":"m","x":)" + repeat("[", 10000) + repeat("]", 10000) + "}",
  };
  for (const std::string& reply : cases) {
    const auto decoded = decodeApiResult(reply);
    EXPECT_NE(errorText(decoded.error), "");
    EXPECT_TRUE(isKind(decoded.error, JsonError::Kind::Malformed));
    EXPECT_EQ(decoded.result.Message, "");
  }
  // The limit covers building the texts and decoding the four of them together.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// The enclosing object counts as a level: 1 + 9999 arrays makes exactly 10000.
TEST(DecodeApiResult, NestingUpTo10000LevelsIsRead) {
  const auto decoded = decodeApiResult(R"({"message":"m","x":)" + repeat("[", 9999) + repeat("]", 9999) + "}");
  EXPECT_EQ(errorText(decoded.error), "");
  EXPECT_EQ(decoded.result.Message, "m");
}

// A missing or null total is no failure and reads as empty, so only the error tells it from an
// unreadable one. The case that ends in a lone quote is malformed, so its total is dropped
// although it was complete.
TEST(DecodeBalanceReply, ReadsTheTotalAsText) {
  const struct {
    std::string reply;
    bool fails;
    std::string total;
  } cases[] = {
      {R"({"balances":{"total":"12.5"}})", false, "12.5"},
      {R"({"BALANCES":{"TOTAL":"7"}})", false, "7"},
      {R"({"balances":{"total":"x","other":1},"user":{"total":"y"}})", false, "x"},
      {R"({})", false, ""},
      {R"({"balances":null})", false, ""},
      {R"({"balances":{"total":null}})", false, ""},
      {R"({"balances":{"total":12.5}})", true, ""},
      {R"({"balances":{"total":"12.5"}} ")", true, ""},
      {R"({"balances":["12.5"]})", true, ""},
  };
  for (const auto& c : cases) {
    const auto decoded = decodeBalanceReply(c.reply);
    EXPECT_EQ(errorText(decoded.error) != "", c.fails) << c.reply;
    EXPECT_EQ(decoded.reply.Balances.Total, c.total) << c.reply;
  }
}

// The kinds of event share one record, and Type tells them apart. Member names ignore letter case
// here too, as the final event shows.
TEST(DecodeStreamEvent, ReadsEachKindOfEvent) {
  const auto info = decodeStreamEvent(
      R"({"type":"info","line":{"depth":12,"multipv":2,"nodes":99,"score":{"type":"cp","value":15},"pv":["d2d4"]}})");
  ASSERT_EQ(errorText(info.error), "");
  EXPECT_EQ(info.event.Type, "info");
  EXPECT_EQ(info.event.Line.Depth, 12);
  EXPECT_EQ(info.event.Line.MultiPV, 2);
  EXPECT_EQ(info.event.Line.Nodes, 99);
  EXPECT_EQ(info.event.Line.Score.Type, "cp");
  EXPECT_EQ(info.event.Line.Score.Value, 15);
  EXPECT_EQ(info.event.Line.PV, (Moves{"d2d4"}));

  // The word final is special only in class and virtual function declarations, so it can name a
  // variable.
  const auto final = decodeStreamEvent(R"({"Type":"final","Bestmove":"g1f3"})");
  EXPECT_EQ(errorText(final.error), "");
  EXPECT_EQ(final.event.Bestmove, "g1f3");

  const auto error = decodeStreamEvent(R"({"type":"error","message":"out of credits"})");
  EXPECT_EQ(errorText(error.error), "");
  EXPECT_EQ(error.event.Message, "out of credits");
}

// A missing line gives no error, so the record alone does not tell it from a line sent empty.
TEST(DecodeStreamEvent, InfoWithoutLineHasAZeroLine) {
  const auto decoded = decodeStreamEvent(R"({"type":"info"})");
  EXPECT_EQ(errorText(decoded.error), "");
  EXPECT_EQ(decoded.event.Line.Depth, 0);
  EXPECT_EQ(decoded.event.Line.Score.Type, "");
  EXPECT_TRUE(decoded.event.Line.PV.empty());
}

// The fault costs only the depth: the line's moves after it and the message after the line are
// still read. The message is filled on an info event too, so members are not tied to the type.
TEST(DecodeStreamEvent, WrongTypeInsideTheLineFailsAfterReadingTheRest) {
  const auto decoded = decodeStreamEvent(R"({"type":"info","line":{"depth":"x","pv":["e2e4"]},"message":"m"})");
  EXPECT_NE(errorText(decoded.error).find("\"line.depth\""), std::string::npos) << errorText(decoded.error);
  EXPECT_EQ(decoded.event.Type, "info");
  EXPECT_EQ(decoded.event.Line.PV, (Moves{"e2e4"}));
  EXPECT_EQ(decoded.event.Message, "m");
}

// Nothing carries over between calls: without a bestmove of its own, the second event must not
// show the "e2e4" of the first.
TEST(DecodeStreamEvent, EveryDecodingStartsFromAnEmptyRecord) {
  ASSERT_EQ(decodeStreamEvent(R"({"type":"final","bestmove":"e2e4"})").event.Bestmove, "e2e4");
  const auto next = decodeStreamEvent(R"({"type":"final"})");
  EXPECT_EQ(errorText(next.error), "");
  EXPECT_EQ(next.event.Bestmove, "");
}

// An empty optional stands for a limit that is left out of the body; fen and multipv are plain
// values and are written each time.
AnalysisRequest analysisRequest(std::string fen, std::int64_t multipv, std::optional<std::int64_t> depth,
                                std::optional<std::int64_t> movetime, std::optional<std::int64_t> nodes) {
  AnalysisRequest request;
  request.fen = std::move(fen);
  request.multipv = multipv;
  request.depth = depth;
  request.movetime = movetime;
  request.nodes = nodes;
  return request;
}

// Byte order puts movetime before multipv, since "o" sorts before "u". Only an absent optional is
// left out: nodes 0 and movetime -1 are written as they are, because the encoder does not check
// ranges. In texts the quote, backslash and control characters are escaped, while the slash and
// the UTF-8 bytes of an accented letter pass unchanged.
TEST(EncodeAnalysisRequest, WritesPresentMembersInByteOrderWithoutBlanks) {
  const std::string startFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
  const auto none = std::nullopt;
  const std::vector<std::pair<AnalysisRequest, std::string>> cases = {
      {analysisRequest(startFen, 1, 10, none, 2000000),
       R"({"depth":10,"fen":")" + startFen + R"(","multipv":1,"nodes":2000000})"},
      {analysisRequest(startFen, 3, none, 2000, none), R"({"fen":")" + startFen + R"(","movetime":2000,"multipv":3})"},
      {analysisRequest(startFen, 5, none, none, none), R"({"fen":")" + startFen + R"(","multipv":5})"},
      {analysisRequest("", INT64_MIN, INT64_MAX, -1, 0),
       R"({"depth":9223372036854775807,"fen":"","movetime":-1,"multipv":-9223372036854775808,"nodes":0})"},
      {analysisRequest("q\"b\\s\n\x01/\xC3\xA9", 1, none, none, none),
       R"({"fen":"q\"b\\s\n\u0001/)" "\xC3\xA9" R"(","multipv":1})"},
  };
  for (const auto& [request, body] : cases) EXPECT_EQ(encodeAnalysisRequest(request), body);
}

}  // namespace
}  // namespace engine::service
