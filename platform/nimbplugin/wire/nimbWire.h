// The loopback wire of the renderer library and the renderer stand-in: newline-framed JSON
// messages over TCP on 127.0.0.1. Plain POSIX sockets; every call has a time-out and every
// read a size limit, so a silent or hostile peer can stall a caller only for that long.
// Free of shared state: any thread, one thread per socket at a time.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace nimbwire {

// The renderer's well-known port.
constexpr int kDefaultPort = 1234;
// Largest message accepted on either side (meshes travel inline, so this is generous).
constexpr std::size_t kMaxMessageBytes = std::size_t{512} * 1024 * 1024;

// True for the host names this wire may use: "127.0.0.1", "localhost" and "::1".
bool isLoopbackHost(const std::string& host);

// An owned socket; closes on destruction.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  Socket(Socket&& other) noexcept : fd_(other.release()) {}
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() { close(); }

  int fd() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }
  void close();
  // Wakes a thread blocked on this socket (poll sees the hang-up) without closing it.
  void shutdown();

  // Writes the message and a line feed. False on error or when the time-out passed.
  bool sendLine(const std::string& message, int timeoutMs);
  // Writes data[sent, size) until all of it is written, the time-out passes or the connection
  // fails; `sent` advances by what was written, so a caller may go on later where it stopped.
  // `more`: further data follows at once (the bytes may wait for it instead of leaving alone).
  enum class Sent { all, timedOut, failed };
  Sent sendSome(const char* data, std::size_t size, std::size_t& sent, int timeoutMs, bool more = false);
  // Reads one message (without its line feed). Empty optional on error, end of stream, time-out
  // or a message above maxBytes. After a time-out (timedOut set true) the bytes read so far are
  // kept and reading may go on; after anything else the socket should be dropped. Of a message
  // above maxBytes no more than maxBytes + 1 bytes are read (they stay in partialMessage()).
  std::optional<std::string> readLine(int timeoutMs, std::size_t maxBytes = kMaxMessageBytes, bool* timedOut = nullptr);
  // The bytes read of the message readLine has not finished (empty between whole messages).
  const std::string& partialMessage() const { return buffer_; }

 private:
  int fd_ = -1;
  std::string buffer_;  // bytes read past the last line feed
};

// Connects to 127.0.0.1:port within the time-out. An invalid socket when nothing listens there
// or the time ran out.
Socket connectLoopback(int port, int timeoutMs);

// Listens on 127.0.0.1:port (0 picks a free port); boundPort receives the port in use.
Socket listenLoopback(int port, int* boundPort);
// Waits up to timeoutMs for a connection; an invalid socket when none came.
Socket acceptFor(Socket& listener, int timeoutMs);

}  // namespace nimbwire
