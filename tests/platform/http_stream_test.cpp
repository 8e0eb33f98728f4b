#include <gtest/gtest.h>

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
using platform::HttpStream;
using platform::httpOpenStream;
using Read = platform::HttpStream::Read;

// Reads until the stream reports something other than data.
Read readToTheEnd(HttpStream& stream, std::string& body, std::string& error) {
  for (;;) {
    const Read result = stream.read(body, error);
    if (result != Read::Data) return result;
  }
}

platform::HttpRequest streamRequest(const Server& server) {
  return post(server.url("/api/engine/stream"), R"({"fen":"startpos","multipv":1})",
              {{"Accept", "text/event-stream"}});
}

TEST(Stream, HandsOnEachPieceAsItArrives) {
  Gate more;
  Server server([&](const Request&, Exchange& e) {
    e.beginChunked(200);
    e.chunk("data: {\"type\":\"info\"}\n");
    more.wait();
    e.chunk("data: {\"type\":\"final\"}\n");
    e.endChunked();
  });
  auto opened = httpOpenStream(streamRequest(server), CancelSignal::make());
  ASSERT_EQ(opened.error, "");
  ASSERT_EQ(opened.stream->status(), 200);

  std::string first;
  std::string error;
  ASSERT_EQ(opened.stream->read(first, error), Read::Data);
  EXPECT_EQ(first, "data: {\"type\":\"info\"}\n");

  more.open();
  std::string rest;
  EXPECT_EQ(readToTheEnd(*opened.stream, rest, error), Read::End);
  EXPECT_EQ(rest, "data: {\"type\":\"final\"}\n");
  EXPECT_EQ(opened.stream->read(rest, error), Read::End);
}

TEST(Stream, StatusOtherThan200IsKnownAtOpen) {
  Server server([](const Request&, Exchange& e) { e.reply(401, R"({"message":"bad key"})"); });
  auto opened = httpOpenStream(streamRequest(server), CancelSignal::make());
  ASSERT_EQ(opened.error, "");
  EXPECT_EQ(opened.stream->status(), 401);
  std::string body;
  std::string error;
  EXPECT_EQ(readToTheEnd(*opened.stream, body, error), Read::End);
  EXPECT_EQ(body, R"({"message":"bad key"})");
}

TEST(Stream, BrokenConnectionIsAReadError) {
  Server server([](const Request&, Exchange& e) {
    e.beginChunked(200);
    e.chunk("data: a\n");
    e.close();
  });
  auto opened = httpOpenStream(streamRequest(server), CancelSignal::make());
  ASSERT_EQ(opened.error, "");
  std::string body;
  std::string error;
  EXPECT_EQ(readToTheEnd(*opened.stream, body, error), Read::Error);
  EXPECT_EQ(body, "data: a\n");
  EXPECT_NE(error, "");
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
  ASSERT_EQ(opened.error, "");
  // Reading starts only once the client has stopped taking bytes, so the
  // transfer is paused and resumed on the way.
  ASSERT_TRUE(heldBack.wait());

  std::string body;
  std::string error;
  ASSERT_EQ(opened.stream->read(body, error), Read::Data);
  // What the client holds unread stays near 1 MiB, however far behind the
  // reader is.
  EXPECT_LE(body.size(), std::size_t{1} << 20 | std::size_t{1} << 16);
  EXPECT_EQ(readToTheEnd(*opened.stream, body, error), Read::End) << error;
  EXPECT_TRUE(body == payload) << "received " << body.size() << " of " << size << " bytes";
}

// A stream whose server sends one piece and then waits for the client to go.
struct OpenStream {
  Gate delivered;
  Gate clientClosed;
  Server server{[this](const Request&, Exchange& e) {
    e.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n6\r\nearly\n\r\n");
    if (e.waitDelivered()) delivered.open();
    if (e.waitClientClosed()) clientClosed.open();
  }};
};

TEST(StreamCancel, FiringWhileReadingEndsTheReadAndTheConnection) {
  OpenStream open;
  auto signal = CancelSignal::make();
  auto opened = httpOpenStream(streamRequest(open.server), signal);
  ASSERT_EQ(opened.error, "");
  std::string body;
  std::string error;
  ASSERT_EQ(opened.stream->read(body, error), Read::Data);

  std::thread stopper([&] { signal->fire(); });
  EXPECT_EQ(opened.stream->read(body, error), Read::Cancelled);
  stopper.join();

  EXPECT_EQ(body, "early\n");
  EXPECT_TRUE(open.clientClosed.wait());
}

TEST(StreamCancel, BytesThatArrivedComeBeforeCancelled) {
  OpenStream open;
  auto signal = CancelSignal::make();
  auto opened = httpOpenStream(streamRequest(open.server), signal);
  ASSERT_EQ(opened.error, "");
  ASSERT_TRUE(open.delivered.wait());
  httptest::letNetworkThreadCatchUp();

  signal->fire();

  std::string body;
  std::string error;
  EXPECT_EQ(opened.stream->read(body, error), Read::Data);
  EXPECT_EQ(body, "early\n");
  EXPECT_EQ(opened.stream->read(body, error), Read::Cancelled);
  EXPECT_EQ(opened.stream->read(body, error), Read::Cancelled);
}

TEST(StreamCancel, DroppingTheStreamEndsTheConnection) {
  OpenStream open;
  auto opened = httpOpenStream(streamRequest(open.server), CancelSignal::make());
  ASSERT_EQ(opened.error, "");

  opened.stream.reset();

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
  EXPECT_NE(opened.error, "");
  EXPECT_EQ(opened.stream, nullptr);
  EXPECT_TRUE(clientClosed.wait());
}

}  // namespace
