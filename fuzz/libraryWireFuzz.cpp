// The renderer library's end of the loopback wire: a renderer that answers each request with the
// next line of the input (any bytes), then hangs up. Every call of the library that talks to
// the renderer must turn whatever comes back into its documented answers.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "NimbPlugin.h"
#include "nimbPluginRecorder.h"
#include "nimbWire.h"

namespace {

struct FakeRenderer {
  nimbwire::Socket listener;
  int port = 0;
  FakeRenderer() { listener = nimbwire::listenLoopback(0, &port); }
};

FakeRenderer& renderer() {
  static FakeRenderer* r = new FakeRenderer();
  return *r;
}

// How many operation lines follow a delta's head (0 for any other request).
std::size_t operationLines(const std::string& request) {
  try {
    const nlohmann::json head = nlohmann::json::parse(request);
    if (head.is_object() && head.value("type", "") == "delta" && head.contains("opLines") &&
        head["opLines"].is_number_unsigned()) {
      return head["opLines"].get<std::size_t>();
    }
  } catch (const nlohmann::json::exception&) {
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FakeRenderer& fake = renderer();
  if (!fake.listener.valid()) return 0;
  // Every input starts from a fresh library: no link, no record of earlier calls or sessions (the
  // library keeps both until a reset, so a long run keeps its memory flat), live against the fake.
  nimbrecorder::reset();
  nimbrecorder::useRenderer(fake.port);
  nimbrecorder::setRenderExecutable("/nonexistent");
  nimbrecorder::setRenderStartTimeoutMs(0);
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::atomic<bool> done{false};
  std::thread answering([&] {
    // Every connection the library opens (the link, then the mesh-sync client) gets the
    // remaining lines, one a request; once they are used up, connections are closed at once, so
    // no call waits for its time-out.
    std::size_t at = 0;
    while (!done) {
      nimbwire::Socket peer = nimbwire::acceptFor(fake.listener, 10);
      while (peer.valid() && at <= input.size()) {
        auto request = peer.readLine(200, 1 << 20);
        if (!request) break;
        // A delta's operation lines come before its one answer.
        bool whole = true;
        for (std::size_t left = operationLines(*request); left > 0 && whole; --left) {
          whole = peer.readLine(200, 1 << 20).has_value();
        }
        if (!whole) break;
        std::size_t end = input.find('\n', at);
        if (end == std::string::npos) end = input.size();
        if (!peer.sendLine(input.substr(at, end - at), 200)) break;
        at = end + 1;
      }
    }
  });
  wchar_t text[64];
  StartLinkNimbRender(L"/tmp/fuzz.3dm");
  NimbGetRenderVersion(text, 64);
  NimbSession session = CreateSession();
  NimbGetMetaData(session, text, 64);
  NimbInitMeshSyncClient("127.0.0.1", fake.port, 200, "fuzz");
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  MaxBeginNode(session, L"node", identity, true);
  MaxEndNode(session);
  MaxDeleteNode(session, L"old");
  NimbSendRaw(session);
  NimbProcessedSyncConnect(session);
  NimbProcessedSyncConnect(session);
  DestroySession(session);
  done = true;
  answering.join();
  return 0;
}
