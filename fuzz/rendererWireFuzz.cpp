// The renderer's end of the loopback wire: any bytes a client sends, framed into lines by the
// wire and taken by the renderer stand-in as one client's requests (deltas in lines included),
// which it answers without ever crashing.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "nimbWire.h"
#include "renderRequests.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 60000) return 0;  // stays within one socket buffer, so one thread can write it all
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
  nimbwire::Socket client(fds[0]), server(fds[1]);
  std::size_t written = 0;
  while (written < size) {
    ssize_t n = ::send(client.fd(), data + written, size - written, MSG_NOSIGNAL);
    if (n <= 0) return 0;
    written += static_cast<std::size_t>(n);
  }
  client.shutdown();
  nimbrender::RenderRequests renderer(nimbrender::RendererSettings{});
  nimbrender::ClientLines lines(renderer);
  while (auto line = server.readLine(100, 4096)) {
    lines.take(*line);
  }
  return 0;
}
