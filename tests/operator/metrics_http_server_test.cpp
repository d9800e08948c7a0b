// The metrics server: what it answers to each request, and (on POSIX, where it serves) that
// idle, slow and surplus connections never keep a scraper waiting. The live tests use the real
// clock and loopback sockets, with idle limits of a fraction of a second and failure bounds of
// a few seconds.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "operator/MetricsHttpServer.h"
#include "tests/common/HttpProbe.h"

namespace {

// Each case goes straight to AnswerMetricsRequest with no socket involved. A POST that announces a
// body it never sent closes the connection, while PUT and DELETE without a body stay open. A
// target that is not /metrics gives 404 whatever the method. An unreadable request line or a
// protocol other than HTTP gives 400 and closes.
TEST(MetricsHttpAnswer, OnlyGetAndHeadOfMetricsAreServed) {
  const std::string text = "zorv_locked{card=\"1\"} 1\n";
  const std::string open_metrics = "zorv_locked{card=\"1\"} 1\n# EOF\n";
  const struct {
    const char* request;
    const char* status_line;
    const char* body;  // nullptr: any
    // Whether the answer leaves the connection open. The loop below also requires the reply's
    // Connection header to agree with it.
    bool keep_open;
  } cases[] = {
      {"GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200 OK", text.c_str(), true},
      {"GET /metrics?x=1 HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", text.c_str(), true},
      {"GET /metrics HTTP/1.1\r\naccept: application/openmetrics-text\r\n\r\n", "HTTP/1.1 200 OK",
       open_metrics.c_str(), true},
      {"HEAD /metrics HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", "", true},
      {"GET /metrics HTTP/1.1\r\nConnection: close\r\n\r\n", "HTTP/1.1 200 OK", text.c_str(),
       false},
      {"GET /metrics HTTP/1.0\r\n\r\n", "HTTP/1.1 200 OK", text.c_str(), false},
      {"GET /metrics HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", "HTTP/1.1 200 OK", text.c_str(),
       true},
      {"POST /metrics HTTP/1.1\r\nContent-Length: 3\r\n\r\n", "HTTP/1.1 405 Method Not Allowed",
       nullptr, false},
      {"PUT /metrics HTTP/1.1\r\n\r\n", "HTTP/1.1 405 Method Not Allowed", nullptr, true},
      {"DELETE /metrics HTTP/1.1\r\n\r\n", "HTTP/1.1 405 Method Not Allowed", nullptr, true},
      {"GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", nullptr, true},
      {"HEAD /metrics/x HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", "", true},
      {"POST /other HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", nullptr, true},
      {"nonsense\r\n\r\n", "HTTP/1.1 400 Bad Request", nullptr, false},
      {"GET /metrics SPDY/3\r\n\r\n", "HTTP/1.1 400 Bad Request", nullptr, false},
  };
  // For every case, the status line, the keep-open decision, the Connection header and, for 405,
  // the Allow header are all checked. The body is compared only where the case gives one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    const MetricsHttpAnswer answer = AnswerMetricsRequest(c.request, text, open_metrics);
    // The status line is everything before the first CRLF. If the reply had no CRLF, find would
    // return npos and the whole reply would be compared instead.
    EXPECT_EQ(answer.bytes.substr(0, answer.bytes.find("\r\n")), c.status_line);
    EXPECT_EQ(answer.keep_open, c.keep_open);
    auto reply = zorv_test::ParseHttpReply(answer.bytes);
    ASSERT_TRUE(reply);
    if (c.body) {
      EXPECT_EQ(reply->body, c.body);
    }
    EXPECT_EQ(reply->headers["connection"], c.keep_open ? "keep-alive" : "close");
    if (reply->status == 405) {
      EXPECT_EQ(reply->headers["allow"], "GET, HEAD");
    }
  }
  // HEAD tells the length GET would send.
  auto head = zorv_test::ParseHttpReply(
      AnswerMetricsRequest("HEAD /metrics HTTP/1.1\r\n\r\n", text, "").bytes);
  // Passing an empty OpenMetrics text shows that a HEAD without an accept header is sized from the
  // plain text. Its Content-Length is text.size(), and its content type is the plain-text
  // exposition format.
  ASSERT_TRUE(head);
  EXPECT_EQ(head->headers["content-length"], std::to_string(text.size()));
  EXPECT_EQ(head->headers["content-type"], "text/plain; version=0.0.4; charset=utf-8");
}

// A bare port, or one after a lone colon, binds to 127.0.0.1. An IPv6 host needs brackets, so
// "::1:9464" is refused. The port must be numeric and within 1..65535.
TEST(MetricsHttpAnswer, AddressesAreParsedAlikeInBothPrograms) {
  const struct {
    const char* text;
    bool valid;
    const char* host;
    uint16_t port;
  } cases[] = {
      {"9464", true, "127.0.0.1", 9464},
      {":9464", true, "127.0.0.1", 9464},
      {"0.0.0.0:9464", true, "0.0.0.0", 9464},
      {"[::1]:9464", true, "::1", 9464},
      {"::1:9464", false, "", 0},
      {"127.0.0.1:http", false, "", 0},
      {"127.0.0.1:0", false, "", 0},
      {"127.0.0.1:65536", false, "", 0},
      {"127.0.0.1:", false, "", 0},
      {"a b:9464", false, "", 0},
  };
  for (const auto& c : cases) {
    std::string host;
    uint16_t port = 0;
    // Host and port are compared only when the text parses. After a refusal their values are not
    // checked.
    EXPECT_EQ(ParseMetricsAddress(c.text, host, port), c.valid) << c.text;
    if (!c.valid) continue;
    EXPECT_EQ(host, c.host) << c.text;
    EXPECT_EQ(port, c.port) << c.text;
  }
}

#ifndef _WIN32

using std::chrono::milliseconds;
using zorv_test::HttpConnection;

// Upper bound on any single wait for an answer or a close. It is many times the idle limits the
// live tests set, so a pass cannot come from timing alone.
constexpr milliseconds kAnswerBound{3000};

class MetricsHttpServerTest : public ::testing::Test {
 protected:
  // Port 0 lets the system choose a free port, which Port() reports afterwards. The one monitor,
  // marked locked, is published so that every scrape has a known line to look for.
  void Serve(MetricsServerLimits limits = {}) {
    server_ = std::make_unique<MetricsHttpServer>(limits);
    std::string error;
    ASSERT_TRUE(server_->Start("127.0.0.1", 0, error)) << error;
    monitor_.OnLockStatus(MonitorTime{}, kZorvApiLockLocked);
    server_->Publish({{&monitor_, {}}});
  }
  // Each call opens a fresh connection. It is true only for a 200 whose body holds the locked line
  // of the monitor created with 0, which appears as card="1".
  bool Scrapes() {
    const auto reply = zorv_test::HttpGet(server_->Port(), "/metrics", "", kAnswerBound);
    return reply && reply->status == 200 &&
           reply->body.find("zorv_locked{card=\"1\"} 1\n") != std::string::npos;
  }
  LinkMonitor monitor_{0};
  // Members are destroyed in reverse order, so server_ goes before monitor_. The monitor whose
  // address was published therefore outlives the server.
  std::unique_ptr<MetricsHttpServer> server_;
};

TEST_F(MetricsHttpServerTest, IdleConnectionsDoNotHoldUpAScrape) {
  Serve();
  // Two rounds, with 8 and then 24 idle connections. Each round's connections close when its
  // vector leaves scope at the end of the iteration.
  for (const size_t idle : {8u, 24u}) {
    SCOPED_TRACE(idle);
    std::vector<std::unique_ptr<HttpConnection>> connections;
    for (size_t i = 0; i < idle; ++i) {
      connections.push_back(std::make_unique<HttpConnection>(server_->Port()));
      ASSERT_TRUE(connections.back()->Connected());
    }
    // Some only began a request.
    connections[0]->Send("GET /metr");
    EXPECT_TRUE(Scrapes());
  }
}

// With room for three connections, the fourth one (the scrape) must push one out. The test expects
// it to be oldest, which never sent anything, and not third, which was just used.
TEST_F(MetricsHttpServerTest, TheConnectionIdleLongestMakesRoomForANewOne) {
  Serve({.connections = 3});
  HttpConnection oldest(server_->Port());
  HttpConnection second(server_->Port());
  HttpConnection third(server_->Port());
  // The server has taken them in once it answers on one of them.
  ASSERT_TRUE(third.Send("GET /metrics HTTP/1.1\r\n\r\n"));
  ASSERT_FALSE(third.ReadAnswer(kAnswerBound).empty());
  EXPECT_TRUE(Scrapes());
  EXPECT_TRUE(oldest.ClosedByServer(kAnswerBound));
  ASSERT_TRUE(third.Send("GET /metrics HTTP/1.1\r\n\r\n"));
  EXPECT_FALSE(third.ReadAnswer(kAnswerBound).empty()) << "a connection in use was closed";
}

// The second connection sent a request line but never the blank line that ends the headers. Under
// the 200 ms limit it is closed just like the silent one.
TEST_F(MetricsHttpServerTest, IdleAndSlowConnectionsAreClosed) {
  Serve({.idle = milliseconds(200)});
  HttpConnection idle(server_->Port());
  HttpConnection slow(server_->Port());
  ASSERT_TRUE(slow.Send("GET /metrics HTTP/1.1\r\n"));
  EXPECT_TRUE(idle.ClosedByServer(kAnswerBound));
  EXPECT_TRUE(slow.ClosedByServer(kAnswerBound));
}

// The two pipelined requests come back as two separate answers, in order. The POST's body matches
// its Content-Length, yet the 405 still ends the connection.
TEST_F(MetricsHttpServerTest, AConnectionServesRequestAfterRequest) {
  Serve();
  HttpConnection connection(server_->Port());
  // Two requests sent at once, then a HEAD, then one that ends the connection.
  ASSERT_TRUE(connection.Send("GET /metrics HTTP/1.1\r\n\r\nGET /nothing HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(connection.ReadAnswer(kAnswerBound).rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_EQ(connection.ReadAnswer(kAnswerBound).rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u);
  ASSERT_TRUE(connection.Send("HEAD /metrics HTTP/1.1\r\n\r\n"));
  const auto head = zorv_test::ParseHttpReply(connection.ReadAnswer(kAnswerBound, true));
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->body, "");
  ASSERT_TRUE(connection.Send("POST /metrics HTTP/1.1\r\nContent-Length: 2\r\n\r\nab"));
  EXPECT_EQ(connection.ReadAnswer(kAnswerBound).rfind("HTTP/1.1 405 ", 0), 0u);
  EXPECT_TRUE(connection.ClosedByServer(kAnswerBound));
}

// The 2000-byte header never ends and exceeds the 512-byte limit, so the server answers 431 and
// closes. The Scrapes check shows the server goes on serving.
TEST_F(MetricsHttpServerTest, AnOversizedRequestIsRefusedAndClosed) {
  Serve({.request_bytes = 512});
  HttpConnection connection(server_->Port());
  ASSERT_TRUE(connection.Send("GET /metrics HTTP/1.1\r\nX: " + std::string(2000, 'a')));
  EXPECT_EQ(connection.ReadAnswer(kAnswerBound).rfind("HTTP/1.1 431 ", 0), 0u);
  EXPECT_TRUE(connection.ClosedByServer(kAnswerBound));
  EXPECT_TRUE(Scrapes());
}

// The second server uses the default limits. Start fails on a taken port with a message naming the
// address, and it refuses a host name outright. Only after Stop does the same port bind again.
TEST_F(MetricsHttpServerTest, APortTakenIsRefusedAndAStoppedServerFreesIt) {
  Serve();
  const uint16_t port = server_->Port();
  MetricsHttpServer second;
  std::string error;
  EXPECT_FALSE(second.Start("127.0.0.1", port, error));
  EXPECT_EQ(error, "cannot serve the metrics on 127.0.0.1:" + std::to_string(port) +
                       " (the address is not this machine's, or the port is taken)");
  EXPECT_FALSE(second.Start("localhost", port, error)) << "a name, not a numeric address";
  EXPECT_NE(error.find("not a numeric IPv4 or IPv6 address"), std::string::npos) << error;
  server_->Stop();
  EXPECT_TRUE(second.Start("127.0.0.1", port, error)) << error;
}

#endif

}  // namespace
