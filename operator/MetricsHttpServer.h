#pragma once
// The cards' metrics over HTTP for a station's Prometheus, the same server in ZorvApp and in
// zorvctl monitor: GET and HEAD of /metrics answer the texts last published, in the format the
// scraper's Accept header asks for; nothing else is served and nothing served changes a card.
// One thread waits on every connection at once, so that idle or slow clients cannot hold up a
// scrape; the connections are bounded in number (the one idle longest makes room for a new one)
// and in idle time.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "operator/LinkMonitor.h"

struct MetricsServerLimits {
  size_t connections = 16;
  // A connection without a complete request for this long is closed: a scraper opens a new one
  // for its next scrape, a client that only holds the connection loses it.
  std::chrono::milliseconds idle{10000};
  size_t request_bytes = 8192;
};

// "PORT", ":PORT" or "ADDRESS:PORT" (an IPv6 address in brackets); 127.0.0.1 when no address
// is given. False when the text is none of those or the port is not 1 to 65535.
bool ParseMetricsAddress(const std::string& text, std::string& host, uint16_t& port);

// What the server answers to one request head (up to and with its blank line).
struct MetricsHttpAnswer {
  std::string bytes;  // status line, headers and body
  bool keep_open = false;
};
MetricsHttpAnswer AnswerMetricsRequest(std::string_view head, const std::string& prometheus_text,
                                       const std::string& open_metrics_text);

class MetricsHttpServer {
 public:
  explicit MetricsHttpServer(MetricsServerLimits limits = {});
  ~MetricsHttpServer();
  MetricsHttpServer(const MetricsHttpServer&) = delete;
  MetricsHttpServer& operator=(const MetricsHttpServer&) = delete;

  // Binds a numeric address (IPv4 or IPv6) and starts serving; false with the reason when the
  // address is not one or cannot be bound (or this build has no server).
  bool Start(const std::string& host, uint16_t port, std::string& error);
  // The port bound; 0 before Start.
  uint16_t Port() const;
  // Renders the cards' metrics in both formats; the next requests get them.
  void Publish(const std::vector<MetricsCard>& cards);
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
