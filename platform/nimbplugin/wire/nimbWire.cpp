#include "nimbWire.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace nimbwire {

namespace {

using Clock = std::chrono::steady_clock;

// Clamps to 0 because a negative time-out would make poll wait forever; a deadline already 5 ms
// past gives -5, which becomes 0, so poll only checks once and returns.
int remainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// Waits for the events; false on time-out or error.
bool waitFor(int fd, short events, Clock::time_point deadline) {
  // Only EINTR retries. Each retry asks remainingMs again, so interruptions never stretch the wait
  // past the deadline.
  for (;;) {
    pollfd p{fd, events, 0};
    int r = ::poll(&p, 1, remainingMs(deadline));
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) return false;
  }
}

sockaddr_in loopbackAddress(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  // Both connecting and listening use this address, so the wire never binds to or reaches any
  // other interface.
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

}  // namespace

bool isLoopbackHost(const std::string& host) { return host == "127.0.0.1" || host == "localhost" || host == "::1"; }

// Closes this socket's own descriptor first and then takes over the other's descriptor and unread
// bytes. The self check keeps a self-move from closing the descriptor it is about to keep.
Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.release();
    buffer_ = std::move(other.buffer_);
  }
  return *this;
}

// The unread bytes are cleared too, so a partial message never carries over into a socket that is
// reused after close.
void Socket::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  buffer_.clear();
}

void Socket::shutdown() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

// The line feed is appended to a copy so that the message and its terminator go through one
// sendSome call under a single deadline.
bool Socket::sendLine(const std::string& message, int timeoutMs) {
  std::string data = message;
  data.push_back('\n');
  std::size_t sent = 0;
  return sendSome(data.data(), data.size(), sent, timeoutMs) == Sent::all;
}

// The deadline is fixed once here, so timeoutMs bounds the whole write and not each chunk.
// MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE.
Socket::Sent Socket::sendSome(const char* data, std::size_t size, std::size_t& sent, int timeoutMs, bool more) {
  if (fd_ < 0) return Sent::failed;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  const int flags = MSG_NOSIGNAL | MSG_DONTWAIT | (more ? MSG_MORE : 0);
  while (sent < size) {
    ssize_t n = ::send(fd_, data + sent, size - sent, flags);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    // An interrupted send is simply retried. A send that returns 0 for a non-empty rest falls
    // through to failed.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!waitFor(fd_, POLLOUT, deadline)) return Sent::timedOut;
      continue;
    }
    return Sent::failed;
  }
  return Sent::all;
}

// `scanned` remembers how far buffer_ has been searched, so each new chunk is searched for the
// line feed only once instead of rescanning the whole buffer.
std::optional<std::string> Socket::readLine(int timeoutMs, std::size_t maxBytes, bool* timedOut) {
  if (timedOut != nullptr) *timedOut = false;
  if (fd_ < 0) return std::nullopt;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::size_t scanned = 0;
  for (;;) {
    auto pos = buffer_.find('\n', scanned);
    if (pos != std::string::npos) {
      std::string line = buffer_.substr(0, pos);
      buffer_.erase(0, pos + 1);
      return line;
    }
    scanned = buffer_.size();
    // The size check comes after the search, so a complete line that is already buffered is still
    // returned even when the buffer holds more than maxBytes.
    if (buffer_.size() > maxBytes) return std::nullopt;
    if (!waitFor(fd_, POLLIN, deadline)) {
      if (timedOut != nullptr) *timedOut = true;
      return std::nullopt;
    }
    // Never past the limit: a reader that stops at it has read exactly that much of the message.
    char chunk[65536];
    const std::size_t left = maxBytes - buffer_.size();  // the check above keeps this from wrapping
    // When less than a chunk of room is left, one byte past the limit is read so that the next
    // pass can see the overflow. With maxBytes 10 and 4 bytes buffered, left is 6 and room is 7;
    // 11 bytes without a line feed then fail the check above.
    const std::size_t room = left < sizeof chunk ? left + 1 : sizeof chunk;
    ssize_t n = ::recv(fd_, chunk, room, MSG_DONTWAIT);
    if (n > 0) {
      buffer_.append(chunk, static_cast<std::size_t>(n));
    } else if (n == 0) {
      return std::nullopt;
    } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
      return std::nullopt;
    }
  }
}

// Ports outside 1..65535 are rejected before a descriptor is created.
Socket connectLoopback(int port, int timeoutMs) {
  if (port <= 0 || port > 65535) return {};
  Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!s.valid()) return {};
  sockaddr_in a = loopbackAddress(port);
  int r = ::connect(s.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a);
  if (r != 0) {
    // A non-blocking connect normally reports EINPROGRESS. Writability then only means the attempt
    // ended, and SO_ERROR tells whether it succeeded.
    if (errno != EINPROGRESS) return {};
    if (!waitFor(s.fd(), POLLOUT, Clock::now() + std::chrono::milliseconds(timeoutMs))) return {};
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) return {};
  }
  // Line messages are small, so Nagle's delay is turned off. A failure here is ignored and the
  // socket is still returned.
  int one = 1;
  ::setsockopt(s.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return s;
}

// SO_REUSEADDR lets the port be bound again while earlier connections to it are still in
// TIME_WAIT.
Socket listenLoopback(int port, int* boundPort) {
  Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!s.valid()) return {};
  int one = 1;
  ::setsockopt(s.fd(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a = loopbackAddress(port);
  if (::bind(s.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return {};
  if (::listen(s.fd(), 16) != 0) return {};
  // getsockname reads back the port actually bound, which matters when port 0 let the system
  // choose one.
  if (boundPort != nullptr) {
    sockaddr_in b{};
    socklen_t len = sizeof b;
    ::getsockname(s.fd(), reinterpret_cast<sockaddr*>(&b), &len);
    *boundPort = ntohs(b.sin_port);
  }
  return s;
}

// The accepted socket is made non-blocking and close-on-exec like the others, as sendSome and
// readLine rely on MSG_DONTWAIT together with poll.
Socket acceptFor(Socket& listener, int timeoutMs) {
  if (!listener.valid()) return {};
  if (!waitFor(listener.fd(), POLLIN, Clock::now() + std::chrono::milliseconds(timeoutMs))) return {};
  int fd = ::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return {};
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return Socket(fd);
}

}  // namespace nimbwire
