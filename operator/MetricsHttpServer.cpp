/*
 * Serves the last published metrics texts over HTTP/1.x from one background thread that polls a
 * wake pipe, the listening socket and every open connection. Publish renders both formats outside
 * the lock and swaps them in under the mutex; Answer reads them under the same mutex through
 * AnswerMetricsRequest, which turns one request head into the complete response bytes. A
 * connection alternates between reading (bytes gather in `in` until a blank line) and writing
 * (`out` is non-empty and polled for POLLOUT), then answers any head already buffered behind it.
 * Stop signals the pipe, joins the thread and only then closes the sockets. On Windows every
 * method is a stub and Start always fails.
 */
#include "operator/MetricsHttpServer.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace {

// Header names match case-insensitively; the cast to unsigned char keeps bytes above 127 from
// reaching tolower as negative values.
std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// Drops leading blanks and tabs and trailing blanks, tabs and carriage returns; an all-blank view
// becomes empty.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// Content-Length is always the full body's size, even when the body is left out, so a HEAD answer
// carries the length its GET would send. The extra header must end with its own CRLF.
std::string Response(const char* status, const std::string& content_type, const std::string& body,
                     bool with_body, bool keep_open, const char* extra_header = "") {
  std::string bytes = std::string("HTTP/1.1 ") + status + "\r\n";
  bytes += "Content-Type: " + content_type + "\r\n";
  bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  bytes += extra_header;
  bytes += keep_open ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
  bytes += "\r\n";
  if (with_body) bytes += body;
  return bytes;
}

}  // namespace

bool ParseMetricsAddress(const std::string& text, std::string& host, uint16_t& port) {
  const size_t colon = text.rfind(':');
  std::string address = colon == std::string::npos ? "" : text.substr(0, colon);
  const std::string digits = colon == std::string::npos ? text : text.substr(colon + 1);
  if (address.size() >= 2 && address.front() == '[' && address.back() == ']') {
    address = address.substr(1, address.size() - 2);
  } else if (address.find(':') != std::string::npos) {
    return false;  // which colon would end the address?
  }
  // Rejects blanks and any bracket left over, as in "[::1:9100" or "a b:9100".
  if (address.find_first_of(" []") != std::string::npos) return false;
  // At most five digits, so the stoi below can neither throw nor overflow; "99999" still fails the
  // range check, as does "0".
  if (digits.empty() || digits.size() > 5 ||
      digits.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  const int number = std::stoi(digits);
  if (number < 1 || number > 65535) return false;
  host = address.empty() ? "127.0.0.1" : address;
  port = static_cast<uint16_t>(number);
  return true;
}

// Parses only the request line and the header lines; the method, the path (without its query) and
// a few headers decide among 400, 404, 405 and 200.
MetricsHttpAnswer AnswerMetricsRequest(std::string_view head, const std::string& prometheus_text,
                                       const std::string& open_metrics_text) {
  constexpr const char* kPlain = "text/plain; charset=utf-8";
  // Without any CRLF the whole head is taken as the request line and no header is read.
  const size_t line_end = head.find("\r\n");
  const std::string_view request_line = head.substr(0, line_end);
  const size_t first_space = request_line.find(' ');
  const size_t second_space = request_line.find(' ', first_space + 1);
  // The version must start with "HTTP/1.", so "GET /metrics HTTP/2" and a line with fewer than two
  // spaces both get 400, which always closes the connection.
  if (first_space == std::string_view::npos || second_space == std::string_view::npos ||
      request_line.substr(second_space + 1).rfind("HTTP/1.", 0) != 0) {
    return {Response("400 Bad Request", kPlain, "bad request\n", true, false), false};
  }
  const std::string_view method = request_line.substr(0, first_space);
  std::string_view target = request_line.substr(first_space + 1, second_space - first_space - 1);
  // "/metrics?x=1" is served as "/metrics".
  target = target.substr(0, target.find('?'));
  // Only the exact text "HTTP/1.0" selects the HTTP/1.0 keep-alive rule; any other "HTTP/1."
  // version is treated as 1.1.
  const bool http10 = request_line.substr(second_space + 1) == "HTTP/1.0";

  std::string accept;
  std::string connection;
  bool has_body = false;
  // Each line runs to the next CRLF or to the end of the head; the blank line that ends a head has
  // no colon and is skipped.
  for (size_t at = line_end == std::string_view::npos ? head.size() : line_end + 2;
       at < head.size();) {
    // For a last line without CRLF, `at` passes the head's size and the loop ends.
    const size_t end = std::min(head.find("\r\n", at), head.size());
    const std::string_view line = head.substr(at, end - at);
    at = end + 2;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string name = Lower(Trimmed(line.substr(0, colon)));
    const std::string_view value = Trimmed(line.substr(colon + 1));
    if (name == "accept") {
      // Several Accept headers are joined with commas, as one list.
      accept += (accept.empty() ? "" : ",") + std::string(value);
    } else if (name == "connection") {
      // The last Connection header wins.
      connection = Lower(value);
    } else if ((name == "content-length" && value != "0") || name == "transfer-encoding") {
      has_body = true;
    }
  }
  // A body is never read: the connection ends after the answer, so that it is not taken for
  // the next request.
  bool keep_open = !has_body && (http10 ? connection.find("keep-alive") != std::string::npos
                                        : connection.find("close") == std::string::npos);
  // The path is checked before the method, so "POST /other" gets 404, not 405. HEAD gets the 404
  // headers without a body.
  if (target != "/metrics") {
    return {
        Response("404 Not Found", kPlain, "only /metrics is served\n", method != "HEAD", keep_open),
        keep_open};
  }
  // Only reached for methods other than GET and HEAD, so the 405 body is always sent.
  if (method != "GET" && method != "HEAD") {
    return {Response("405 Method Not Allowed", kPlain, "only GET and HEAD are served\n", true,
                     keep_open, "Allow: GET, HEAD\r\n"),
            keep_open};
  }
  const MetricsFormat format = NegotiateMetricsFormat(accept);
  // Anything but OpenMetrics gets the Prometheus text. The reference points into the caller's
  // strings, which the server's mutex protects while Response copies them.
  const std::string& body =
      format == MetricsFormat::kOpenMetrics ? open_metrics_text : prometheus_text;
  return {Response("200 OK", MetricsContentType(format), body, method == "GET", keep_open),
          keep_open};
}

#ifdef _WIN32

// Nothing to hold in a build without sockets; Port answers 0 and Publish and Stop do nothing.
struct MetricsHttpServer::Impl {};

MetricsHttpServer::MetricsHttpServer(MetricsServerLimits) {}
MetricsHttpServer::~MetricsHttpServer() = default;

bool MetricsHttpServer::Start(const std::string&, uint16_t, std::string& error) {
  error = "this build has no metrics server; it cannot serve metrics";
  return false;
}

uint16_t MetricsHttpServer::Port() const {
  return 0;
}

void MetricsHttpServer::Publish(const std::vector<MetricsCard>&) {}

void MetricsHttpServer::Stop() {}

#else

namespace {

using Clock = std::chrono::steady_clock;

// `socket` is owned by the entry and closed when the entry is erased. `in` holds bytes received
// but not yet answered; `out` is the answer being sent and `sent` the offset into it. A non-empty
// `out` switches the connection from reading to writing.
struct Connection {
  int socket = -1;
  std::string in;
  std::string out;
  size_t sent = 0;
  bool close_when_sent = false;
  // Since when it waits for a request (or for the rest of one), or since its answer last moved.
  Clock::time_point waiting_since;
};

// Non-blocking so that accept, recv and send return EAGAIN instead of stalling the single serving
// thread; close-on-exec keeps child processes from inheriting the sockets.
void SetNonBlocking(int socket) {
  fcntl(socket, F_SETFL, fcntl(socket, F_GETFL, 0) | O_NONBLOCK);
  fcntl(socket, F_SETFD, FD_CLOEXEC);
}

}  // namespace

// Only the two texts are shared across threads and guarded by `mutex`; the listener and
// connections are touched by the serving thread alone, and by Stop only after the join.
struct MetricsHttpServer::Impl {
  MetricsServerLimits limits;
  int listener = -1;
  // Stop writes to `wake[1]`; Run polls `wake[0]` and ends on any event there.
  int wake[2] = {-1, -1};
  uint16_t port = 0;
  std::thread thread;
  std::mutex mutex;
  std::string prometheus_text;
  std::string open_metrics_text;
  std::vector<Connection> connections;

  void Run();
  void Accept();
  // False when the connection is to be closed.
  bool Read(Connection& connection);
  bool Write(Connection& connection);
  void Answer(Connection& connection);
  void CloseAll();
};

MetricsHttpServer::MetricsHttpServer(MetricsServerLimits limits) : impl_(std::make_unique<Impl>()) {
  impl_->limits = limits;
  // A limit of 0 becomes 1.
  impl_->limits.connections = std::max<size_t>(impl_->limits.connections, 1);
  // Renders the texts for no cards, so a scrape before the first Publish still gets a well-formed
  // answer.
  Publish({});
}

MetricsHttpServer::~MetricsHttpServer() {
  // Joins the serving thread before `impl_` goes, since the thread holds a reference to it.
  Stop();
}

uint16_t MetricsHttpServer::Port() const {
  return impl_->port;
}

// Safe to call from any thread; rendering happens outside the lock so the serving thread waits
// only for two moves.
void MetricsHttpServer::Publish(const std::vector<MetricsCard>& cards) {
  std::string prometheus_text = MetricsText(cards, MetricsFormat::kPrometheusText);
  std::string open_metrics_text = MetricsText(cards, MetricsFormat::kOpenMetrics);
  const std::lock_guard lock(impl_->mutex);
  impl_->prometheus_text = std::move(prometheus_text);
  impl_->open_metrics_text = std::move(open_metrics_text);
}

bool MetricsHttpServer::Start(const std::string& host, uint16_t port, std::string& error) {
  Impl& impl = *impl_;
  // Already running: true, without binding the new host and port.
  if (impl.thread.joinable()) return true;
  const std::string where =
      (host.find(':') == std::string::npos ? host : "[" + host + "]") + ":" + std::to_string(port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // AI_NUMERICHOST makes a host name fail here instead of being looked up.
  hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) {
    error = "cannot serve the metrics on " + where + " (not a numeric IPv4 or IPv6 address)";
    return false;
  }
  // Only the first address found is used.
  const int listener = socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, 0);
  // The address is free to bind again at once after a run; a port another server holds is
  // still refused (no SO_REUSEPORT, which would share it).
  const int yes = 1;
  const bool bound =
      listener >= 0 && setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) == 0 &&
      bind(listener, found->ai_addr, found->ai_addrlen) == 0 && listen(listener, 64) == 0;
  freeaddrinfo(found);
  if (!bound) {
    if (listener >= 0) close(listener);
    error = "cannot serve the metrics on " + where +
            " (the address is not this machine's, or the port is taken)";
    return false;
  }
  if (pipe(impl.wake) != 0) {
    close(listener);
    error = "cannot serve the metrics: no pipe to stop the server with";
    return false;
  }
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  // With port 0 the system picks a free port; the one actually bound is what Port reports.
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  impl.port =
      ntohs(address.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                          : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  // The listener must not block: Accept loops until accept fails.
  SetNonBlocking(listener);
  SetNonBlocking(impl.wake[0]);
  impl.listener = listener;
  // The thread holds `impl` by reference, so it must be joined before `impl_` is destroyed, as
  // Stop and the destructor do.
  impl.thread = std::thread([&impl] { impl.Run(); });
  return true;
}

void MetricsHttpServer::Stop() {
  Impl& impl = *impl_;
  // Not running: nothing to stop, and the sockets are already closed.
  if (!impl.thread.joinable()) return;
  const char stop = 1;
  // The byte's value does not matter; only EINTR is retried.
  while (write(impl.wake[1], &stop, 1) < 0 && errno == EINTR) {
  }
  impl.thread.join();
  impl.CloseAll();
  close(impl.listener);
  close(impl.wake[0]);
  close(impl.wake[1]);
  impl.listener = impl.wake[0] = impl.wake[1] = -1;
}

void MetricsHttpServer::Impl::CloseAll() {
  for (const Connection& connection : connections) close(connection.socket);
  connections.clear();
}

// Each turn drops idle connections, polls with a timeout reaching the nearest idle deadline,
// serves the ready connections, removes the finished ones and then accepts new ones.
void MetricsHttpServer::Impl::Run() {
  std::vector<pollfd> polled;
  for (;;) {
    // Connections idle past their time go first, so that they never count against a new one.
    const Clock::time_point now = Clock::now();
    // With no connections the wait is the full idle time, which the clamp below cuts to one
    // second.
    Clock::time_point next_deadline = now + limits.idle;
    for (auto it = connections.begin(); it != connections.end();) {
      const Clock::time_point deadline = it->waiting_since + limits.idle;
      if (now >= deadline) {
        close(it->socket);
        it = connections.erase(it);
        continue;
      }
      next_deadline = std::min(next_deadline, deadline);
      ++it;
    }
    polled.clear();
    polled.push_back({wake[0], POLLIN, 0});
    polled.push_back({listener, POLLIN, 0});
    for (const Connection& connection : connections) {
      // A connection is read only while it has nothing to send, so a client's next request waits
      // in the socket until its answer is out.
      polled.push_back(
          {connection.socket, static_cast<short>(connection.out.empty() ? POLLIN : POLLOUT), 0});
    }
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next_deadline - now);
    // One millisecond is added so that the deadline has passed on waking; the wait is kept between
    // 1 and 1000 ms. Example: a deadline 2.5 ms away gives 2 + 1 = 3 ms.
    const int ready = poll(polled.data(), polled.size(),
                           static_cast<int>(std::clamp<int64_t>(wait.count() + 1, 1, 1000)));
    // Any poll failure other than EINTR ends the thread; Stop still joins and closes everything.
    if (ready < 0 && errno != EINTR) return;
    if (ready <= 0) continue;
    // A stop request wins over any other ready event in the same turn.
    if (polled[0].revents) return;
    // The connections polled are the first polled.size() - 2; accepted ones come after them.
    const size_t polled_connections = polled.size() - 2;
    // Removal is deferred so that connection indices keep matching their poll entries throughout
    // the loop.
    std::vector<bool> keep(polled_connections, true);
    for (size_t index = 0; index < polled_connections; ++index) {
      const short events = polled[index + 2].revents;
      if (!events) continue;
      Connection& connection = connections[index];
      // POLLOUT is tested before POLLIN and POLLHUP, so a pending answer is written first; a
      // hang-up reaches Read, whose recv of 0 closes the connection.
      if (events & (POLLERR | POLLNVAL)) {
        keep[index] = false;
      } else if (events & POLLOUT) {
        keep[index] = Write(connection);
      } else if (events & (POLLIN | POLLHUP)) {
        keep[index] = Read(connection);
      }
    }
    // Erasing from the back keeps the lower indices still to be checked valid.
    for (size_t index = polled_connections; index-- > 0;) {
      if (keep[index]) continue;
      close(connections[index].socket);
      connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(index));
    }
    // Accepting after the removals lets a new connection take a slot freed in this turn.
    if (polled[1].revents & POLLIN) Accept();
  }
}

void MetricsHttpServer::Impl::Accept() {
  for (;;) {
    // Drains every pending connection; any accept failure, including EAGAIN, ends the loop.
    const int socket = accept(listener, nullptr, nullptr);
    if (socket < 0) return;
    SetNonBlocking(socket);
    if (connections.size() >= limits.connections) {
      // The connection waiting longest without a request makes room; when every one is
      // answering, the new one is turned away.
      auto oldest = connections.end();
      for (auto it = connections.begin(); it != connections.end(); ++it) {
        // Only connections with nothing to send can be evicted; on equal times the earlier one in
        // the list goes. Example with a limit of 2: A waiting since t=1 and B sending an answer,
        // so A is closed for the newcomer.
        if (it->out.empty() &&
            (oldest == connections.end() || it->waiting_since < oldest->waiting_since)) {
          oldest = it;
        }
      }
      if (oldest == connections.end()) {
        close(socket);
        continue;
      }
      close(oldest->socket);
      connections.erase(oldest);
    }
    Connection connection;
    connection.socket = socket;
    connection.waiting_since = Clock::now();
    connections.push_back(std::move(connection));
  }
}

// Reads at most 4096 bytes per readiness; 0 means the peer closed, and errors other than EAGAIN,
// EWOULDBLOCK and EINTR close the connection.
bool MetricsHttpServer::Impl::Read(Connection& connection) {
  char buffer[4096];
  const ssize_t count = recv(connection.socket, buffer, sizeof buffer, 0);
  if (count == 0) return false;
  if (count < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
  connection.in.append(buffer, static_cast<size_t>(count));
  Answer(connection);
  return true;
}

// Answers the first complete head in `in`; an incomplete one waits for more bytes unless it is
// already over the limit.
void MetricsHttpServer::Impl::Answer(Connection& connection) {
  const size_t end = connection.in.find("\r\n\r\n");
  if (end == std::string::npos) {
    // Only an incomplete head is measured: with request_bytes 8192, 8193 bytes without a blank
    // line get 431 and the connection closes after it is sent. A complete head is answered
    // whatever its length.
    if (connection.in.size() > limits.request_bytes) {
      connection.out =
          "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\n"
          "Connection: close\r\n\r\n";
      connection.sent = 0;
      connection.close_when_sent = true;
      connection.in.clear();
    }
    return;
  }
  MetricsHttpAnswer answer;
  {
    const std::lock_guard lock(mutex);
    answer = AnswerMetricsRequest(std::string_view(connection.in).substr(0, end + 4),
                                  prometheus_text, open_metrics_text);
  }
  // Bytes after the head stay for the next answer, sent once this one is out; when a body was
  // announced the answer closes the connection, so those bytes are dropped.
  connection.in.erase(0, end + 4);
  connection.out = std::move(answer.bytes);
  connection.sent = 0;
  connection.close_when_sent = !answer.keep_open;
}

// MSG_NOSIGNAL keeps a peer that has gone from raising SIGPIPE; the failed send then closes the
// connection.
bool MetricsHttpServer::Impl::Write(Connection& connection) {
  const ssize_t count = send(connection.socket, connection.out.data() + connection.sent,
                             connection.out.size() - connection.sent, MSG_NOSIGNAL);
  if (count < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
  connection.sent += static_cast<size_t>(count);
  // Any progress restarts the idle clock, so a slow but steady reader is not cut off.
  connection.waiting_since = Clock::now();
  if (connection.sent < connection.out.size()) return true;
  connection.out.clear();
  connection.sent = 0;
  if (connection.close_when_sent) return false;
  // One already received (pipelined) is answered at once.
  Answer(connection);
  return true;
}

#endif
