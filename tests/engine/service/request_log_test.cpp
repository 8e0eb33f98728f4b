// How the debug log words a request: the status or why there was none, the
// body bytes, the time and whether a pooled connection carried it.
#include "engine/service/request_log.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

namespace engine::service {
namespace {

using namespace std::chrono_literals;
using platform::HttpError;
using platform::HttpReply;
using Kind = HttpError::Kind;

// All fetch cases are logged for this one request, so its 57ms has to come back as "57 ms" in each
// expected text; changing it means changing them all.
constexpr RequestLogged kAnalyse{"POST", "/api/engine/analyse", 57ms};
constexpr RequestLogged kStream{"POST", "/api/engine/stream", 12ms};

// Fills the body with `bytes` copies of 'x', since the log text gives only its length. `reused`
// has three states: true, false, and nullopt for not known. Leaving out `cutShort` makes a reply
// that arrived whole.
HttpReply reply(long status, std::size_t bytes, std::optional<bool> reused,
                std::optional<HttpError> cutShort = std::nullopt) {
  HttpReply r;
  r.status = status;
  r.body.assign(bytes, 'x');
  r.connectionReused = reused;
  r.cutShort = std::move(cutShort);
  return r;
}

// One outcome and its exact log text. `result` holds either a reply, perhaps cut short, or the
// error that left none, so both kinds of ending run through the same test.
struct FetchCase {
  const char* name;
  platform::HttpResult<HttpReply> result;
  const char* logged;
};

// googletest finds this by argument-dependent lookup, so it must stay in FetchCase's namespace;
// without it a failure would print the parameter as raw bytes.
void PrintTo(const FetchCase& c, std::ostream* out) { *out << c.name; }

class FetchLogText : public testing::TestWithParam<FetchCase> {};

TEST_P(FetchLogText, SaysHowTheRequestWent) {
  EXPECT_EQ(fetchLogText(kAnalyse, GetParam().result), GetParam().logged);
}

// The lambda turns each case's name into the test's name, which googletest wants unique and made
// of letters, digits and underscores, hence cut_short_by_a_stop. Of the error kinds listed here,
// Cancelled alone is worded without its message, both as the whole result and as the reason for a
// cut.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, FetchLogText,
    testing::Values(
        FetchCase{"reused", reply(200, 1234, true),
                  "POST /api/engine/analyse: status 200, 1234 bytes, 57 ms, connection reused"},
        FetchCase{"new_connection", reply(402, 0, false),
                  "POST /api/engine/analyse: status 402, 0 bytes, 57 ms, new connection"},
        FetchCase{"reuse_unknown", reply(200, 2, std::nullopt),
                  "POST /api/engine/analyse: status 200, 2 bytes, 57 ms, reuse unknown"},
        FetchCase{"cut_short", reply(200, 10, true, HttpError{Kind::Transport, "Connection reset"}),
                  "POST /api/engine/analyse: status 200, 10 bytes, 57 ms, connection reused, "
                  "cut short: transport: Connection reset"},
        FetchCase{"cut_short_by_a_stop", reply(200, 10, true, HttpError{Kind::Cancelled, "the request was cancelled"}),
                  "POST /api/engine/analyse: status 200, 10 bytes, 57 ms, connection reused, cut short: cancelled"},
        FetchCase{"no_connection", HttpError{Kind::Transport, "Failed to connect to 127.0.0.1 port 9"},
                  "POST /api/engine/analyse: no reply: transport: Failed to connect to 127.0.0.1 port 9, 57 ms"},
        FetchCase{"deadline", HttpError{Kind::DeadlinePassed, "the request timed out"},
                  "POST /api/engine/analyse: no reply: deadline passed: the request timed out, 57 ms"},
        FetchCase{"refused", HttpError{Kind::Refused, "the API key contains a control character"},
                  "POST /api/engine/analyse: no reply: refused: the API key contains a control character, 57 ms"},
        FetchCase{"cancelled", HttpError{Kind::Cancelled, "the request was cancelled"},
                  "POST /api/engine/analyse: cancelled, 57 ms"}),
    [](const auto& info) { return std::string(info.param.name); });

// Stands for a stream that has opened but holds no data: read() reports the end at once and leaves
// both arguments untouched. The fixed false becomes "new connection" in the opening text.
class OpenStream final : public platform::HttpStream {
 public:
  long status() const override { return 200; }
  std::optional<bool> connectionReused() const override { return false; }
  Read read(std::string&, HttpError&) override { return Read::End; }
};

TEST(StreamLogText, SaysTheStatusAtOnceAndHowTheStreamEnded) {
  platform::HttpResult<std::unique_ptr<platform::HttpStream>> opened(std::make_unique<OpenStream>());
  EXPECT_EQ(streamOpenLogText(kStream, opened), "POST /api/engine/stream: status 200, 12 ms, new connection");
  const platform::HttpResult<std::unique_ptr<platform::HttpStream>> refused(HttpError{Kind::Transport, "no reply"});
  EXPECT_EQ(streamOpenLogText(kStream, refused), "POST /api/engine/stream: no reply: transport: no reply, 12 ms");

  // With an error present, its kind chooses between cancelled and failed; with none, the flag
  // decides: {nullopt, false, 5320} reads as ended by the service, {nullopt, true, 0} as closed
  // before its end.
  const struct {
    StreamEnding ending;
    const char* logged;
  } ends[] = {
      {{std::nullopt, false, 5320}, "POST /api/engine/stream: stream ended by the service, 5320 bytes, 12 ms"},
      {{HttpError{Kind::Cancelled, "the request was cancelled"}, false, 7},
       "POST /api/engine/stream: stream cancelled, 7 bytes, 12 ms"},
      {{HttpError{Kind::Transport, "Connection reset"}, false, 7},
       "POST /api/engine/stream: stream failed: transport: Connection reset, 7 bytes, 12 ms"},
      {{std::nullopt, true, 0}, "POST /api/engine/stream: stream closed before its end, 0 bytes, 12 ms"},
  };
  for (const auto& end : ends) EXPECT_EQ(streamEndLogText(kStream, end.ending), end.logged);
}

}  // namespace
}  // namespace engine::service
