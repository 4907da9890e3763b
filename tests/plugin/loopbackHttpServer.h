// A small HTTP/1.1 server on 127.0.0.1 for the update check's tests. It answers every request
// with one canned reply, or (silent) accepts and never answers, holding the connection until it
// is destroyed. Each request's raw bytes (head and body) are kept for the test to read.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace nimbtest {

class LoopbackHttpServer {
 public:
  struct Reply {
    int status = 200;
    std::string body;
    std::string extraHeaders;  // whole lines, each ending in "\r\n"
  };

  // An answering server.
  explicit LoopbackHttpServer(Reply reply) : reply_(std::move(reply)) { start(); }
  // A server that accepts and reads, but never answers.
  static std::unique_ptr<LoopbackHttpServer> silent() {
    return std::unique_ptr<LoopbackHttpServer>(new LoopbackHttpServer());
  }

  ~LoopbackHttpServer() {
    char stop = 1;
    (void)::write(stopPipe_[1], &stop, 1);
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
    ::close(stopPipe_[0]);
    ::close(stopPipe_[1]);
  }
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  int port() const { return port_; }
  std::wstring address() const { return L"http://127.0.0.1:" + std::to_wstring(port_); }
  std::vector<std::string> requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

  // A loopback port nothing listens on (bound, then released).
  static int closedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback(0);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
  }

 private:
  LoopbackHttpServer() : silent_(true) { start(); }

  static sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
  }

  void start() {
    if (::pipe(stopPipe_) != 0) throw std::runtime_error("pipe");
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback(0);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 8) != 0)
      throw std::runtime_error("cannot listen on the loopback");
    socklen_t len = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { run(); });
  }

  // Waits for `fd` to be readable; false when the server is being stopped.
  bool waitReadable(int fd) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    while (::poll(fds, 2, -1) < 0) {
    }
    return (fds[1].revents & POLLIN) == 0;
  }

  void run() {
    while (waitReadable(listener_)) {
      int conn = ::accept(listener_, nullptr, nullptr);
      if (conn < 0) continue;
      serve(conn);
      ::close(conn);
    }
  }

  void serve(int conn) {
    std::string request;
    std::size_t need = std::string::npos;
    char buffer[4096];
    while (need == std::string::npos || request.size() < need) {
      if (!waitReadable(conn)) return;
      ssize_t n = ::read(conn, buffer, sizeof buffer);
      if (n <= 0) return;
      request.append(buffer, static_cast<std::size_t>(n));
      // Not HTTP (a TLS handshake starts with byte 0x16): hang up, as a plain server would fail.
      if (!std::isupper(static_cast<unsigned char>(request[0]))) return;
      std::size_t headEnd = request.find("\r\n\r\n");
      if (need == std::string::npos && headEnd != std::string::npos) {
        std::size_t length = 0;
        std::string head = request.substr(0, headEnd);
        for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (std::size_t at = head.find("content-length:"); at != std::string::npos)
          length = std::stoul(head.substr(at + 15));
        need = headEnd + 4 + length;
      }
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(request);
    }
    if (silent_) {
      // Hold the connection: the client has to give up by itself.
      while (waitReadable(conn)) {
        if (::read(conn, buffer, sizeof buffer) <= 0) return;
      }
      return;
    }
    std::string out = "HTTP/1.1 " + std::to_string(reply_.status) + " Canned\r\nContent-Type: application/json\r\n" +
                      reply_.extraHeaders + "Content-Length: " + std::to_string(reply_.body.size()) +
                      "\r\nConnection: close\r\n\r\n" + reply_.body;
    std::size_t sent = 0;
    while (sent < out.size()) {
      ssize_t n = ::send(conn, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  }

  Reply reply_;
  bool silent_ = false;
  int listener_ = -1;
  int port_ = 0;
  int stopPipe_[2] = {-1, -1};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
};

}  // namespace nimbtest
