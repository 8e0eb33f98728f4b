// A fast fake analysis service for the benchmarks: HTTP/1.1 on 127.0.0.1
// with keep-alive, a thread per connection and fixed replies, so that the
// service is never what a figure measures. Event streams go out as fast as
// the socket takes them, or at a set rate.
//
// Standard output: first the port, then (with --log) one line per accepted
// connection, "conn <id>", and per request, "req <id> <path> <arrival ns>",
// the arrival being on the monotonic clock once the whole request is in; a
// failing reply (--fail-analyse) is followed by "sent <id> <path> <ns>" once
// it is written.
//
// Options:
//   --log                  write the connection and request lines
//   --hold-analyse         never answer "/api/engine/analyse"; wait for the
//                          client to hang up
//   --fail-analyse STATUS  answer "/api/engine/analyse" with STATUS and an
//                          empty body
//   --events N             stream N info events (default: no limit)
//   --rate R               stream R events a second (0: as fast as possible)
//   --hold-stream          after the events, keep the stream open until the
//                          client hangs up instead of ending it with a final
//                          event
//   --think                answer "/api/engine/analyse" only after the time
//                          its request asks for: its "movetime", else its
//                          "nodes" at a million a second
//   --analyse-delay MS     answer "/api/engine/analyse" MS milliseconds later
//                          still, as a distant or busy service would
//   --close-idle-after MS  close a connection that has waited MS milliseconds
//                          for its next request, as services close idle
//                          connections; with --log, "idle <id> <ns>" once
//                          its end is sent
//   --legal                answer "/api/engine/analyse" with lines whose moves
//                          are legal in the position asked (its "fen"), as a
//                          real service does, so that the program keeps them
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "chess/position.h"

namespace {

struct Settings {
  bool log = false;
  bool holdAnalyse = false;
  int failAnalyse = 0;  // the status of every analysis reply; 0 for success
  long events = -1;  // no limit
  double rate = 0;
  bool holdStream = false;
  bool think = false;
  long analyseDelay = 0;  // milliseconds
  int closeIdleAfter = -1;  // milliseconds; never when negative
  bool legal = false;
};

Settings settings;
std::mutex logMutex;

constexpr std::string_view kBalance = R"({"balances":{"total":"100"}})";

// Three lines as a multipv 3 search would bring them.
constexpr std::string_view kAnalysis =
    R"({"engine":"Fakefish 17","bestmove":"e2e4","depth":20,"lines":[)"
    R"({"depth":20,"multipv":1,"nodes":1000000,"score":{"type":"cp","value":35},"pv":["e2e4","e7e5","g1f3","b8c6","f1b5","a7a6"]},)"
    R"({"depth":20,"multipv":2,"nodes":1000000,"score":{"type":"cp","value":30},"pv":["d2d4","d7d5","c2c4","e7e6","b1c3","g8f6"]},)"
    R"({"depth":20,"multipv":3,"nodes":1000000,"score":{"type":"cp","value":25},"pv":["g1f3","g8f6","c2c4","e7e6","b1c3","d7d5"]}],)"
    R"("charged":"0.25","balances":{"total":"99"}})";

// The text of `"name":"..."` in a compact JSON body (no escapes in it).
std::string textMember(std::string_view body, std::string_view name) {
  std::string key = "\"";
  key.append(name).append("\":\"");
  const auto at = body.find(key);
  if (at == std::string_view::npos) return {};
  const auto start = at + key.size();
  return std::string(body.substr(start, body.find('"', start) - start));
}

// Three lines as a multipv 3 search in the position of `body` would bring
// them: each starts with another legal move and goes on for six plies.
std::string legalAnalysis(std::string_view body) {
  const auto position = chess::Position::fromFen(textMember(body, "fen"));
  if (!position) return std::string(kAnalysis);
  auto first = position->legalMoves();
  std::sort(first.begin(), first.end());
  std::string lines;
  std::string best;
  for (std::size_t rank = 0; rank < 3 && rank < first.size(); ++rank) {
    chess::Position played = *position;
    std::string pv;
    for (std::string move = first[rank]; pv.size() < 40 && played.play(move);) {
      pv += (pv.empty() ? "\"" : ",\"") + move + "\"";
      auto next = played.legalMoves();
      if (next.empty()) break;
      std::sort(next.begin(), next.end());
      move = next.front();
    }
    if (rank == 0) best = first[rank];
    lines += (rank == 0 ? "" : ",") + std::string(R"({"depth":20,"multipv":)") + std::to_string(rank + 1) +
             R"(,"nodes":1000000,"score":{"type":"cp","value":)" + std::to_string(35 - 5 * static_cast<int>(rank)) +
             R"(},"pv":[)" + pv + "]}";
  }
  return R"({"engine":"Fakefish 17","bestmove":")" + best + R"(","depth":20,"lines":[)" + lines +
         R"(],"charged":"0.25","balances":{"total":"99"}})";
}

std::int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void logLine(const std::string& line) {
  if (!settings.log) return;
  const std::lock_guard lock(logMutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

bool sendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Waits up to `ms` (-1: for ever) and reports whether the client hung up.
bool clientLeft(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, ms) <= 0) return false;
  char scratch[4096];
  return ::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT) == 0 || (p.revents & (POLLHUP | POLLERR));
}

std::string chunk(std::string_view data) {
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  std::string out = size;
  out.append(data);
  out.append("\r\n");
  return out;
}

std::string infoEvent(long i) {
  char text[320];
  std::snprintf(text, sizeof text,
                "data: {\"type\":\"info\",\"line\":{\"depth\":%ld,\"multipv\":1,\"nodes\":%ld,"
                "\"score\":{\"type\":\"cp\",\"value\":%ld},"
                "\"pv\":[\"e2e4\",\"e7e5\",\"g1f3\",\"b8c6\",\"f1b5\",\"a7a6\"]}}\n\n",
                10 + i % 30, 1000 + i * 17, i % 200 - 100);
  return text;
}

bool stream(int fd) {
  if (!sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
                   "Transfer-Encoding: chunked\r\n\r\n")) {
    return false;
  }
  const bool unlimited = settings.events < 0;
  if (settings.rate <= 0) {
    // As fast as possible: events batched into large chunks.
    std::string batch;
    for (long i = 0; unlimited || i < settings.events; ++i) {
      batch += infoEvent(i);
      if (batch.size() >= (1u << 16)) {
        if (!sendAll(fd, chunk(batch))) return false;
        batch.clear();
      }
    }
    if (!batch.empty() && !sendAll(fd, chunk(batch))) return false;
  } else {
    const auto period = std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 / settings.rate));
    auto next = std::chrono::steady_clock::now();
    for (long i = 0; unlimited || i < settings.events; ++i) {
      if (!sendAll(fd, chunk(infoEvent(i)))) return false;
      next += period;
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
          next - std::chrono::steady_clock::now());
      if (wait.count() > 0 && clientLeft(fd, static_cast<int>(wait.count()))) return false;
    }
  }
  if (settings.holdStream) {
    while (!clientLeft(fd, -1)) {
    }
    return false;
  }
  return sendAll(fd, chunk("data: {\"type\":\"final\",\"bestmove\":\"e2e4\"}\n\n") + "0\r\n\r\n");
}

std::string reply(std::string_view body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

// The whole number after `"name":` in a compact JSON body, or 0.
long long member(std::string_view body, std::string_view name) {
  const std::string key = "\"" + std::string(name) + "\":";
  const auto at = body.find(key);
  return at == std::string_view::npos ? 0 : std::atoll(std::string(body.substr(at + key.size(), 24)).c_str());
}

// How long the service takes over an analysis request.
long long answerAfterMs(std::string_view body) {
  long long ms = settings.analyseDelay;
  if (settings.think) {
    const long long movetime = member(body, "movetime");
    ms += movetime > 0 ? movetime : member(body, "nodes") / 1000;
  }
  return ms;
}

long contentLength(std::string_view head) {
  std::string lower(head);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto at = lower.find("\r\ncontent-length:");
  return at == std::string::npos ? 0 : std::strtol(lower.c_str() + at + 17, nullptr, 10);
}

// Whether the client sent nothing for the idle time: the connection is then
// to be closed.
bool idleTooLong(int fd, const std::string& buffer) {
  if (settings.closeIdleAfter < 0 || !buffer.empty()) return false;
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, settings.closeIdleAfter) == 0;
}

void serve(int fd, int id) {
  std::string buffer;
  char scratch[1 << 16];
  for (bool first = true;; first = false) {
    if (!first && idleTooLong(fd, buffer)) {
      ::shutdown(fd, SHUT_RDWR);
      logLine("idle " + std::to_string(id) + ' ' + std::to_string(nowNs()) + '\n');
      return;
    }
    std::size_t headEnd;
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
      const ssize_t n = ::recv(fd, scratch, sizeof scratch, 0);
      if (n <= 0) return;
      buffer.append(scratch, static_cast<std::size_t>(n));
    }
    const std::string head = buffer.substr(0, headEnd);
    const std::size_t total = headEnd + 4 + static_cast<std::size_t>(contentLength(head));
    while (buffer.size() < total) {
      const ssize_t n = ::recv(fd, scratch, sizeof scratch, 0);
      if (n <= 0) return;
      buffer.append(scratch, static_cast<std::size_t>(n));
    }
    const std::int64_t arrival = nowNs();
    const std::string body = buffer.substr(headEnd + 4, total - headEnd - 4);
    buffer.erase(0, total);
    const auto firstSpace = head.find(' ');
    const auto secondSpace = head.find(' ', firstSpace + 1);
    const std::string path = head.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    logLine("req " + std::to_string(id) + ' ' + path + ' ' + std::to_string(arrival) + '\n');

    bool keep = true;
    if (path == "/api/engine/me") {
      keep = sendAll(fd, reply(kBalance));
    } else if (path == "/api/engine/analyse") {
      if (settings.holdAnalyse) {
        while (!clientLeft(fd, -1)) {
        }
        return;
      }
      using std::chrono::steady_clock;
      const auto answerAt = steady_clock::now() + std::chrono::milliseconds(answerAfterMs(body));
      for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(answerAt - steady_clock::now());
        if (left.count() <= 0) break;
        if (clientLeft(fd, static_cast<int>(std::min<long long>(left.count(), 1000)))) return;
      }
      if (settings.failAnalyse != 0) {
        keep = sendAll(fd, "HTTP/1.1 " + std::to_string(settings.failAnalyse) + " Failed\r\nContent-Length: 0\r\n\r\n");
        logLine("sent " + std::to_string(id) + ' ' + path + ' ' + std::to_string(nowNs()) + '\n');
      } else {
        keep = sendAll(fd, reply(settings.legal ? legalAnalysis(body) : std::string(kAnalysis)));
      }
    } else if (path == "/api/engine/stream") {
      keep = stream(fd);
    } else {
      keep = sendAll(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    }
    if (!keep) return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--log") settings.log = true;
    else if (arg == "--hold-analyse") settings.holdAnalyse = true;
    else if (arg == "--hold-stream") settings.holdStream = true;
    else if (arg == "--fail-analyse" && i + 1 < argc) settings.failAnalyse = std::atoi(argv[++i]);
    else if (arg == "--events" && i + 1 < argc) settings.events = std::atol(argv[++i]);
    else if (arg == "--rate" && i + 1 < argc) settings.rate = std::atof(argv[++i]);
    else if (arg == "--think") settings.think = true;
    else if (arg == "--analyse-delay" && i + 1 < argc) settings.analyseDelay = std::atol(argv[++i]);
    else if (arg == "--close-idle-after" && i + 1 < argc) settings.closeIdleAfter = std::atoi(argv[++i]);
    else if (arg == "--legal") settings.legal = true;
    else {
      std::fprintf(stderr, "unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  std::signal(SIGPIPE, SIG_IGN);
  const int server = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(server, 64) != 0 ||
      ::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("listen");
    return 1;
  }
  std::printf("%d\n", ntohs(address.sin_port));
  std::fflush(stdout);
  // The service stops when the driver closes its standard input.
  std::thread([] {
    char scratch[256];
    while (::read(STDIN_FILENO, scratch, sizeof scratch) > 0) {
    }
    std::_Exit(0);
  }).detach();
  for (int id = 0;;) {
    const int fd = ::accept(server, nullptr, nullptr);
    if (fd < 0) continue;
    ++id;
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    logLine("conn " + std::to_string(id) + '\n');
    std::thread([fd, id] {
      serve(fd, id);
      ::close(fd);
    }).detach();
  }
}
