#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>

#include "http_test_support.h"
#include "loopback_server.h"
#include "platform/http.h"

namespace {

using httptest::post;
using loopback::Exchange;
using loopback::Gate;
using loopback::kPatience;
using loopback::Request;
using loopback::Server;
using platform::CancelSignal;
using platform::HttpError;
using platform::HttpStream;
using platform::httpOpenStream;
using Kind = platform::HttpError::Kind;
using Read = platform::HttpStream::Read;

// Reads until the stream reports something other than data.
Read readToTheEnd(HttpStream& stream, std::string& body, HttpError& error) {
  for (;;) {
    const Read result = stream.read(body, error);
    if (result != Read::Data) return result;
  }
}

platform::HttpRequest streamRequest(const Server& server) {
  return post(server.url("/api/engine/stream"), R"({"fen":"startpos","multipv":1})",
              {{"Accept", "text/event-stream"}});
}

// An event goes out as a chunk that ends in the blank line after it; the
// event's own line is handed on while the chunk's last byte may wait for
// the next read (the WinHTTP backend's rule).
TEST(Stream, HandsOnEachPieceAsItArrives) {
  Gate more;
  std::atomic<bool> readInTime = false;  // the first piece was read before the second was sent
  Server server([&](const Request&, Exchange& e) {
    e.beginChunked(200);
    e.chunk("data: {\"type\":\"info\"}\n\n");
    readInTime = more.wait();
    e.chunk("data: {\"type\":\"final\"}\n\n");
    e.endChunked();
  });
  auto opened = httpOpenStream(streamRequest(server), CancelSignal::make());
  ASSERT_TRUE(opened) << opened.error().text;
  HttpStream& stream = **opened;
  ASSERT_EQ(stream.status(), 200);

  std::string first;
  HttpError error;
  ASSERT_EQ(stream.read(first, error), Read::Data);
  EXPECT_TRUE(first.starts_with("data: {\"type\":\"info\"}\n")) << first;

  more.open();
  std::string all = first;
  EXPECT_EQ(readToTheEnd(stream, all, error), Read::End);
  EXPECT_EQ(all, "data: {\"type\":\"info\"}\n\ndata: {\"type\":\"final\"}\n\n");
  EXPECT_EQ(stream.read(all, error), Read::End);
  EXPECT_TRUE(readInTime);
}

TEST(Stream, StatusOtherThan200IsKnownAtOpen) {
  Server server([](const Request&, Exchange& e) { e.reply(401, R"({"message":"bad key"})"); });
  auto opened = httpOpenStream(streamRequest(server), CancelSignal::make());
  ASSERT_TRUE(opened) << opened.error().text;
  EXPECT_EQ((*opened)->status(), 401);
  std::string body;
  HttpError error;
  EXPECT_EQ(readToTheEnd(**opened, body, error), Read::End);
  EXPECT_EQ(body, R"({"message":"bad key"})");
}

TEST(Stream, BrokenConnectionIsAReadError) {
  if (httptest::underWine()) {
    GTEST_SKIP() << "Wine's WinHTTP reports a body cut off by a closed connection as its normal end";
  }
  Server server([](const Request&, Exchange& e) {
    e.beginChunked(200);
    e.chunk("data: a\n");
    e.close();
  });
  auto opened = httpOpenStream(streamRequest(server), CancelSignal::make());
  ASSERT_TRUE(opened) << opened.error().text;
  std::string body;
  HttpError error;
  EXPECT_EQ(readToTheEnd(**opened, body, error), Read::Failed);
  EXPECT_EQ(body, "data: a\n");
  EXPECT_EQ(error.kind, Kind::Transport);
  EXPECT_NE(error.text, "");
}

TEST(Stream, SlowReaderGetsEveryByteInOrder) {
  const std::size_t size = std::size_t{32} << 20;
  std::string payload(size, '\0');
  for (std::size_t i = 0; i < size; ++i) payload[i] = static_cast<char>(i % 251);
  Gate heldBack;
  Server server([&](const Request&, Exchange& e) {
    e.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n");
    e.sendNoticingBackPressure(payload, heldBack);
    heldBack.open();
  });
  auto opened = httpOpenStream(streamRequest(server), CancelSignal::make());
  ASSERT_TRUE(opened) << opened.error().text;
  // Reading starts only once the client has stopped taking bytes, so the
  // transfer is paused and resumed on the way.
  ASSERT_TRUE(heldBack.wait());

  std::string body;
  HttpError error;
  ASSERT_EQ((*opened)->read(body, error), Read::Data);
  // What the client holds unread stays near 1 MiB, however far behind the
  // reader is.
  EXPECT_LE(body.size(), std::size_t{1} << 20 | std::size_t{1} << 16);
  EXPECT_EQ(readToTheEnd(**opened, body, error), Read::End) << error.text;
  EXPECT_TRUE(body == payload) << "received " << body.size() << " of " << size << " bytes";
}

// A stream whose server sends one piece and then waits for the client to go.
struct OpenStream {
  Gate clientClosed;
  Server server{[this](const Request&, Exchange& e) {
    e.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nearly\n");
    if (e.waitClientClosed()) clientClosed.open();
  }};
};

TEST(StreamCancel, FiringWhileReadingEndsTheReadAndTheConnection) {
  OpenStream open;
  auto signal = CancelSignal::make();
  auto opened = httpOpenStream(streamRequest(open.server), signal);
  ASSERT_TRUE(opened) << opened.error().text;
  std::string body;
  HttpError error;
  ASSERT_EQ((*opened)->read(body, error), Read::Data);

  std::thread stopper([&] { signal->fire(); });
  EXPECT_EQ((*opened)->read(body, error), Read::Failed);
  stopper.join();

  EXPECT_EQ(error.kind, Kind::Cancelled);
  EXPECT_EQ(body, "early\n");
  if (httptest::underWine()) GTEST_SKIP() << httptest::kWineKeepsConnection;
  EXPECT_TRUE(open.clientClosed.wait());
}

TEST(StreamCancel, BytesThatArrivedComeBeforeCancelled) {
  OpenStream open;
  httptest::WatchedHops hops;
  auto signal = CancelSignal::make();
  auto opened = platform::openStreamOver(hops.starter(), streamRequest(open.server), signal);
  ASSERT_TRUE(opened) << opened.error().text;
  ASSERT_TRUE(hops.waitForBytes(6));

  signal->fire();

  std::string body;
  HttpError error;
  EXPECT_EQ((*opened)->read(body, error), Read::Data);
  EXPECT_EQ(body, "early\n");
  EXPECT_EQ((*opened)->read(body, error), Read::Failed);
  EXPECT_EQ(error.kind, Kind::Cancelled);
  EXPECT_EQ((*opened)->read(body, error), Read::Failed);
  EXPECT_EQ(error.kind, Kind::Cancelled);
}

TEST(StreamCancel, DroppingTheStreamEndsTheConnection) {
  OpenStream open;
  auto opened = httpOpenStream(streamRequest(open.server), CancelSignal::make());
  ASSERT_TRUE(opened) << opened.error().text;

  (*opened).reset();

  if (httptest::underWine()) GTEST_SKIP() << httptest::kWineKeepsConnection;
  EXPECT_TRUE(open.clientClosed.wait());
}

TEST(StreamCancel, FiringBeforeTheStatusFailsTheOpen) {
  Gate arrived;
  Gate clientClosed;
  Server server([&](const Request&, Exchange& e) {
    arrived.open();
    if (e.waitClientClosed()) clientClosed.open();
  });
  auto signal = CancelSignal::make();
  auto pending = std::async(std::launch::async,
                            [&] { return httpOpenStream(streamRequest(server), signal); });
  ASSERT_TRUE(arrived.wait());

  signal->fire();

  ASSERT_EQ(pending.wait_for(kPatience), std::future_status::ready);
  const auto opened = pending.get();
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind, Kind::Cancelled);
  if (httptest::underWine()) GTEST_SKIP() << httptest::kWineKeepsConnection;
  EXPECT_TRUE(clientClosed.wait());
}

}  // namespace
