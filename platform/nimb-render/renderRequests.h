// The renderer stand-in's answers to its clients' requests, one JSON message at a time (the
// protocol is described in platform/nimbplugin/README.md). Thread-safe: each client's thread
// calls answer() on the one object.
#pragma once

#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>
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

  // The test control "dieDuringDelta": the renderer is to end abruptly once it has read that many
  // bytes of the next delta line (0: not armed). The server loop acts on it; this object only
  // keeps what the control asked.
  int dieDuringDelta() const { return dieDuringDelta_; }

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
};

// True for a JSON integer that fits an int: numbers from a client are checked before conversion.
bool fitsInt(const nlohmann::json& value);

// Writes beside the target and renames, so a reader never sees half a file.
bool writeFileAtomically(const std::string& path, const std::string& text);

}  // namespace nimbrender
