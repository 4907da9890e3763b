// A small HTTP/1.1 server on 127.0.0.1 for the tests of the plug-in's requests, plain or over
// TLS with a certificate made for the tests (see makeTestCertificates.sh). It answers every
// request with one canned reply, or (silent) accepts and never answers, holding the connection
// until it is destroyed. Each request's raw bytes (head and body) are kept for the test to read;
// a TLS client that refuses the server's certificate leaves no request.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace nimbtest {

// The certificates made for the tests, in the folder the build wrote them to.
struct TestCertificates {
  static std::string file(const char* name) { return std::string(NIMB_TEST_TLS_DIR) + "/" + name; }
  // The authority that signed both server certificates.
  static std::string authority() { return file("authority.pem"); }
  // An authority that signed neither.
  static std::string stranger() { return file("stranger.pem"); }
};

// What a TLS server presents: a certificate (chain) file and its key.
struct TlsIdentity {
  std::string certificateFile;
  std::string keyFile;
  // Signed by the test authority for 127.0.0.1 and localhost.
  static TlsIdentity loopback() {
    return {TestCertificates::file("loopback.pem"), TestCertificates::file("loopback.key")};
  }
  // Signed by the test authority for another host name only.
  static TlsIdentity otherHost() {
    return {TestCertificates::file("otherhost.pem"), TestCertificates::file("otherhost.key")};
  }
};

class LoopbackHttpServer {
 public:
  struct Reply {
    Reply() = default;
    Reply(int status_, std::string body_, std::string extraHeaders_ = {},
          std::function<void(const std::string&)> beforeReply_ = {})
        : status(status_),
          body(std::move(body_)),
          extraHeaders(std::move(extraHeaders_)),
          beforeReply(std::move(beforeReply_)) {}
    int status = 200;
    std::string body;
    std::string extraHeaders;  // whole lines, each ending in "\r\n"
    // Runs on the server's thread with each request before the reply goes out: the client is
    // still waiting for it.
    std::function<void(const std::string& request)> beforeReply;
  };

  // An answering server; over TLS when given an identity.
  explicit LoopbackHttpServer(Reply reply, std::optional<TlsIdentity> tls = std::nullopt) : reply_(std::move(reply)) {
    start(tls);
  }
  // A server that accepts and reads, but never answers.
  static std::unique_ptr<LoopbackHttpServer> silent(std::optional<TlsIdentity> tls = std::nullopt) {
    auto server = std::unique_ptr<LoopbackHttpServer>(new LoopbackHttpServer());
    server->start(tls);
    return server;
  }

  ~LoopbackHttpServer() {
    char stop = 1;
    (void)::write(stopPipe_[1], &stop, 1);
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
    ::close(stopPipe_[0]);
    ::close(stopPipe_[1]);
    if (tls_ != nullptr) SSL_CTX_free(tls_);
  }
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  int port() const { return port_; }
  // "https://127.0.0.1:<port>" for a TLS server, "http://..." for a plain one.
  std::string url(const std::string& path = "") const {
    return std::string(tls_ != nullptr ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::wstring address() const {
    std::string u = url();
    return std::wstring(u.begin(), u.end());
  }
  std::vector<std::string> requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  // Waits until `count` connections have been dealt with (the client may learn of a failed
  // handshake before the server does); false when that has not happened within 10 s.
  bool waitForConnections(int count) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return handledChanged_.wait_for(lock, std::chrono::seconds(10), [&] { return handled_ >= count; });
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

  // The body of a raw request (after the blank line).
  static std::string bodyOf(const std::string& request) {
    std::size_t at = request.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : request.substr(at + 4);
  }

 private:
  LoopbackHttpServer() : silent_(true) {}

  static sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
  }

  void start(const std::optional<TlsIdentity>& tls) {
    if (tls) {
      // A client that hangs up mid-reply must not end the test program.
      std::signal(SIGPIPE, SIG_IGN);
      tls_ = SSL_CTX_new(TLS_server_method());
      if (tls_ == nullptr || SSL_CTX_use_certificate_chain_file(tls_, tls->certificateFile.c_str()) != 1 ||
          SSL_CTX_use_PrivateKey_file(tls_, tls->keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
        throw std::runtime_error("cannot load the test certificate " + tls->certificateFile);
    }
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

  // One accepted connection, plain or TLS.
  struct Connection {
    int fd = -1;
    SSL* ssl = nullptr;
    bool buffered() const { return ssl != nullptr && SSL_pending(ssl) > 0; }
    long read(char* data, std::size_t size) const {
      return ssl != nullptr ? SSL_read(ssl, data, static_cast<int>(size)) : ::read(fd, data, size);
    }
    bool writeAll(const std::string& out) const {
      std::size_t sent = 0;
      while (sent < out.size()) {
        long n = ssl != nullptr ? SSL_write(ssl, out.data() + sent, static_cast<int>(out.size() - sent))
                                : ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
      }
      return true;
    }
  };

  void run() {
    while (waitReadable(listener_)) {
      int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      // A client stalled in the handshake cannot hold the server (and the test) for ever.
      timeval limit{10, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
      Connection conn{fd, nullptr};
      if (tls_ != nullptr) {
        conn.ssl = SSL_new(tls_);
        SSL_set_fd(conn.ssl, fd);
        // A client that refuses the certificate ends the handshake (or the connection right after).
        if (SSL_accept(conn.ssl) != 1) {
          ERR_clear_error();
        } else {
          serve(conn);
          SSL_shutdown(conn.ssl);
        }
        SSL_free(conn.ssl);
      } else {
        serve(conn);
      }
      ::close(fd);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ++handled_;
      }
      handledChanged_.notify_all();
    }
  }

  void serve(const Connection& conn) {
    std::string request;
    std::size_t need = std::string::npos;
    bool continued = false;
    char buffer[4096];
    while (need == std::string::npos || request.size() < need) {
      if (!conn.buffered() && !waitReadable(conn.fd)) return;
      long n = conn.read(buffer, sizeof buffer);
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
        // A client that waits for leave to send a larger body gets it at once.
        if (!continued && head.find("expect: 100-continue") != std::string::npos && request.size() < need) {
          continued = true;
          if (!conn.writeAll("HTTP/1.1 100 Continue\r\n\r\n")) return;
        }
      }
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(request);
    }
    if (reply_.beforeReply) reply_.beforeReply(request);
    if (silent_) {
      // Hold the connection: the client has to give up by itself.
      while (conn.buffered() || waitReadable(conn.fd)) {
        if (conn.read(buffer, sizeof buffer) <= 0) return;
      }
      return;
    }
    conn.writeAll("HTTP/1.1 " + std::to_string(reply_.status) + " Canned\r\nContent-Type: application/json\r\n" +
                  reply_.extraHeaders + "Content-Length: " + std::to_string(reply_.body.size()) +
                  "\r\nConnection: close\r\n\r\n" + reply_.body);
  }

  Reply reply_;
  bool silent_ = false;
  SSL_CTX* tls_ = nullptr;
  int listener_ = -1;
  int port_ = 0;
  int stopPipe_[2] = {-1, -1};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  int handled_ = 0;
  mutable std::condition_variable handledChanged_;
};

}  // namespace nimbtest
