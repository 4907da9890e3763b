// The renderer stand-in's answers to its clients' requests, one JSON message at a time (the
// protocol is described in platform/nimbplugin/README.md). Thread-safe: each client's thread
// calls answer() on the one object.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "renderScene.h"

namespace nimbrender {

struct PictureFacts;

// What the renderer states about itself; settable from the command line and by "control".
struct RendererSettings {
  int state = 0;
  std::string version = "2.7.0.0";
  std::string metadata = "{}";
  std::string sceneFile;  // empty: "saveScene" is refused
  std::string pictureFile;  // empty: "picture" is refused
  int pictureWidth = 800;
  int pictureHeight = 600;
  std::string accountFile;  // a short account for a person, written at exit
};

class RenderRequests {
 public:
  explicit RenderRequests(RendererSettings settings) : settings_(std::move(settings)) {}

  // The reply to one line a client sent: the request's answer, or an error for a line that is
  // not a JSON request. Never throws for anything the line holds.
  nlohmann::json answer(const std::string& line);
  // The same as the text sent back. Bytes that are not UTF-8 (a parse error quotes what it read)
  // are replaced, so any line gets a reply and nothing is thrown.
  std::string reply(const std::string& line);
  // The reply to one request.
  nlohmann::json handle(const nlohmann::json& request);
  // A delta that arrives in lines (ClientLines): one operation line, applied at once, and the end
  // of the delta, which counts and logs the delivery.
  bool applyOperation(const std::string& session, const std::string& line, nlohmann::json& log);
  void endDelta(const std::string& channel, nlohmann::json log);

  // The test control "dieDuringDelta": the renderer is to end abruptly once it has read that many
  // bytes of the next delta line (0: not armed). The server loop acts on it; this object only
  // keeps what the control asked.
  int dieDuringDelta() const { return dieDuringDelta_; }
  // The test control "stallDeltaMs": each delta is taken only after the renderer has stood still
  // that long, as a renderer that is stopped or swamped does (0: not armed).
  int stallDeltaMs() const { return stallDeltaMs_; }

  // A client asked the renderer to quit.
  bool stopRequested() const { return stop_; }
  void requestStop() { stop_ = true; }
  // Writes the scene file, the picture and the account given on the command line, if any.
  void saveOnExit();

 private:
  nlohmann::json sceneJson() const;
  std::string account(const std::string& picture) const;
  bool writePicture(int width, int height, PictureFacts& facts, std::string& why);

  std::mutex mutex_;
  RendererSettings settings_;
  RenderScene scene_;
  std::atomic<bool> stop_{false};
  std::atomic<int> dieDuringDelta_{0};
  std::atomic<int> stallDeltaMs_{0};
};

// One client's side of the wire. A request is one line, answered by one line, except a delta whose
// head announces "opLines": that many lines follow it, one operation each, applied as they come,
// and the delta is answered after the last. Not thread-safe: one object per client.
class ClientLines {
 public:
  explicit ClientLines(RenderRequests& renderer) : renderer_(renderer) {}
  // Takes the client's next line; the reply to send when the line ends a request.
  std::optional<std::string> take(const std::string& line);
  // True while operation lines of a delta are still to come.
  bool insideDelta() const { return left_ > 0; }

 private:
  std::string finishDelta();
  RenderRequests& renderer_;
  std::string session_, channel_;
  std::uint64_t left_ = 0;
  int applied_ = 0;
  nlohmann::json log_;
};

// True for a JSON integer that fits an int: numbers from a client are checked before conversion.
bool fitsInt(const nlohmann::json& value);

// Writes beside the target and renames, so a reader never sees half a file.
bool writeFileAtomically(const std::string& path, const std::string& text);

}  // namespace nimbrender
