#pragma once
// A bare HTTP client for the metrics server's tests, on POSIX sockets to 127.0.0.1: it sends
// exactly the bytes a test writes (methods, headers, idle connections) and reads the answer as
// sent, so that nothing a client library adds or hides stands between the test and the server.

#include <cctype>
#include <map>
#include <optional>
#include <string>

namespace zorv_test {

// An answer taken apart: status code, headers by lower-case name, body.
struct HttpReply {
  int status = 0;
  std::map<std::string, std::string> headers;
  std::string body;
};

inline std::optional<HttpReply> ParseHttpReply(const std::string& answer) {
  const size_t end = answer.find("\r\n\r\n");
  if (answer.rfind("HTTP/1.1 ", 0) != 0 || end == std::string::npos) return std::nullopt;
  HttpReply reply;
  reply.status = std::stoi(answer.substr(9, 3));
  for (size_t at = answer.find("\r\n") + 2; at < end;) {
    const size_t line_end = answer.find("\r\n", at);
    const std::string line = answer.substr(at, line_end - at);
    at = line_end + 2;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    reply.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
  }
  reply.body = answer.substr(end + 4);
  return reply;
}

}  // namespace zorv_test

#ifndef _WIN32

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace zorv_test {

// A connected socket to 127.0.0.1:port, closed with the object; -1 when it could not connect.
class HttpConnection {
 public:
  explicit HttpConnection(uint16_t port) {
    socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (socket_ >= 0 &&
        ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(socket_);
      socket_ = -1;
    }
  }
  ~HttpConnection() {
    if (socket_ >= 0) ::close(socket_);
  }
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  bool Connected() const { return socket_ >= 0; }

  bool Send(const std::string& bytes) {
    return socket_ >= 0 && ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
                               static_cast<ssize_t>(bytes.size());
  }

  // Reads one answer: its head, then Content-Length bytes of body unless `head_only`. Empty
  // when the server closed the connection or nothing came within `timeout`.
  std::string ReadAnswer(std::chrono::milliseconds timeout, bool head_only = false) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const size_t end = buffer_.find("\r\n\r\n");
      if (end != std::string::npos) {
        size_t length = 0;
        const size_t field = Lower(buffer_.substr(0, end)).find("\r\ncontent-length:");
        if (field != std::string::npos && !head_only) {
          length = std::stoul(buffer_.substr(field + 17));
        }
        if (buffer_.size() >= end + 4 + length) {
          std::string answer = buffer_.substr(0, end + 4 + length);
          buffer_.erase(0, end + 4 + length);
          return answer;
        }
      }
      if (!Receive(deadline)) return "";
    }
  }

  // True when the server closed the connection within `timeout`.
  bool ClosedByServer(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (Receive(deadline)) {
    }
    return closed_;
  }

 private:
  static std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  }

  bool Receive(std::chrono::steady_clock::time_point deadline) {
    if (socket_ < 0 || closed_) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd polled{socket_, POLLIN, 0};
    if (::poll(&polled, 1, static_cast<int>(left.count())) <= 0) return false;
    char chunk[4096];
    const ssize_t count = ::recv(socket_, chunk, sizeof chunk, 0);
    if (count <= 0) {
      closed_ = true;
      return false;
    }
    buffer_.append(chunk, static_cast<size_t>(count));
    return true;
  }

  int socket_ = -1;
  bool closed_ = false;
  std::string buffer_;
};

// One request on a connection of its own.
inline std::optional<HttpReply> HttpGet(
    uint16_t port, const std::string& path, const std::string& extra_headers = "",
    std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
  HttpConnection connection(port);
  if (!connection.Send("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra_headers +
                       "Connection: close\r\n\r\n")) {
    return std::nullopt;
  }
  return ParseHttpReply(connection.ReadAnswer(timeout));
}

}  // namespace zorv_test

#endif
