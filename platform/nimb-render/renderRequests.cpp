/*
 * Turns each line a client sends into one JSON reply: answer() parses the line and handle()
 * dispatches on "type" while holding one mutex that guards the settings and the scene. A delta
 * sent in lines goes through ClientLines::take instead. take reads the head, passes each following
 * line to applyOperation and calls endDelta after the last, so the delivery is counted once with
 * its whole log. Files are written beside their target under a ".part" name and then renamed.
 * saveOnExit writes the scene, the picture and the account under the same lock.
 */
#include "renderRequests.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <utility>

#include "scenePicture.h"

namespace nimbrender {

using nlohmann::json;

namespace {

// Adds "ok": true to the given object. The null that ok({}) passes turns into an object once the
// key is set.
json ok(json fields) {
  fields["ok"] = true;
  return fields;
}
json error(const std::string& message) { return json{{"ok", false}, {"error", message}}; }

}  // namespace

// Integer values only: 2.0 is refused because it is stored as a float. Unsigned values are
// compared as uint64_t, so 3000000000 is refused without being read as a negative number, while -5
// passes.
bool fitsInt(const json& value) {
  if (!value.is_number_integer()) return false;
  if (value.is_number_unsigned()) return value.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT_MAX);
  const std::int64_t v = value.get<std::int64_t>();
  return v >= INT_MIN && v <= INT_MAX;
}

namespace {

}  // namespace

bool writeFileAtomically(const std::string& path, const std::string& text) {
  std::string temp = path + ".part";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << text;
    // The flush is checked before the rename, so a failed write leaves the target as it was. The
    // stream closes at the end of the block, before the rename.
    if (!out.flush()) return false;
  }
  return std::rename(temp.c_str(), path.c_str()) == 0;
}

// Exceptions from parsing and from handling both become an error reply with the "bad request: "
// prefix. For example, the line "{" gets the parser's message, and a non-object request gets the
// type error that value() throws.
json RenderRequests::answer(const std::string& line) {
  try {
    return handle(json::parse(line));
  } catch (const std::exception& e) {
    return json{{"ok", false}, {"error", std::string("bad request: ") + e.what()}};
  }
}

std::string RenderRequests::reply(const std::string& line) {
  // Indent -1 keeps the reply on one line. The replace handler substitutes invalid UTF-8 instead
  // of throwing during dump.
  return answer(line).dump(-1, ' ', false, json::error_handler_t::replace);
}

// "type" is read before the lock is taken. A missing type gives an empty string and falls through
// to the unknown-type error.
json RenderRequests::handle(const json& request) {
  const std::string type = request.value("type", "");
  // The lock is held for the whole request, so scene changes and file writes from different client
  // threads never interleave.
  std::lock_guard lock(mutex_);
  if (type == "link") {
    scene_.setClientInfo("documentPath", request.value("documentPath", ""));
    return ok({{"version", settings_.version}});
  }
  if (type == "hello") {
    scene_.setClientInfo("tag", request.value("tag", ""));
    scene_.setClientInfo("dccPluginInfo", request.value("dccPluginInfo", ""));
    return ok({});
  }
  if (type == "status") return ok({{"code", settings_.state}});
  if (type == "version") return ok({{"version", settings_.version}});
  if (type == "metadata") return ok({{"metadata", settings_.metadata}});
  // A delta with inline "ops". A missing "ops" is treated as an empty array, and the delta still
  // counts as a delivery.
  if (type == "delta") {
    int applied = scene_.apply(request.value("session", ""), request.value("channel", ""),
                               request.contains("ops") ? request["ops"] : json::array());
    return ok({{"applied", applied}});
  }
  if (type == "scene") return ok({{"scene", sceneJson()}});
  if (type == "saveScene") {
    if (settings_.sceneFile.empty()) return error("no scene file was given on the command line");
    if (!writeFileAtomically(settings_.sceneFile, sceneJson().dump(2))) return error("cannot write the scene file");
    return ok({{"path", settings_.sceneFile}});
  }
  if (type == "picture") {
    if (settings_.pictureFile.empty()) return error("no picture file was given on the command line");
    // Width and height default to the command-line size when the request omits them.
    const json& w = request.contains("width") ? request["width"] : json(settings_.pictureWidth);
    const json& h = request.contains("height") ? request["height"] : json(settings_.pictureHeight);
    // Checked before get<int>: 1.5 or 1e10 is refused here instead of being converted.
    if (!fitsInt(w) || !fitsInt(h)) return error("picture: \"width\" and \"height\" must be whole numbers");
    PictureFacts facts;
    std::string why;
    if (!writePicture(w.get<int>(), h.get<int>(), facts, why)) return error(why);
    return ok({{"path", settings_.pictureFile}, {"triangles", facts.triangles}, {"camera", facts.camera}});
  }
  // Values are staged in copies, and settings_ and the two controls are assigned only after every
  // key has passed its check.
  if (type == "control") {
    // Checked whole before anything is changed: a refused request changes nothing.
    RendererSettings next = settings_;
    if (request.contains("state")) {
      const json& state = request["state"];
      if (!fitsInt(state)) return error("control: \"state\" must be a whole number that fits an int");
      next.state = state.get<int>();
    }
    for (const auto& [key, field] : {std::pair{"version", &next.version}, std::pair{"metadata", &next.metadata}}) {
      if (!request.contains(key)) continue;
      if (!request[key].is_string()) return error(std::string("control: \"") + key + "\" must be a string");
      *field = request[key].get<std::string>();
    }
    // Both start from the current values, so a control that omits a key keeps that key's armed
    // value.
    int die = dieDuringDelta_, stall = stallDeltaMs_;
    for (const auto& [key, field] : {std::pair{"dieDuringDelta", &die}, std::pair{"stallDeltaMs", &stall}}) {
      if (!request.contains(key)) continue;
      const json& value = request[key];
      // A negative value such as -1 is refused; 0 disarms the control.
      if (!fitsInt(value) || value.get<int>() < 0) {
        return error(std::string("control: \"") + key + "\" must be a whole number from 0 that fits an int");
      }
      *field = value.get<int>();
    }
    settings_ = std::move(next);
    dieDuringDelta_ = die;
    stallDeltaMs_ = stall;
    return ok({});
  }
  if (type == "shutdown") {
    // The server loops poll stopRequested() and end once they see it.
    stop_ = true;
    return ok({});
  }
  return error("unknown request type '" + type + "'");
}

// The parse runs outside the lock. A line that is not JSON leaves op null, so applyOne throws on
// it and the scene counts it under "ignoredOps" instead of the client getting a parse error.
bool RenderRequests::applyOperation(const std::string& session, const std::string& line, json& log) {
  json op;
  try {
    op = json::parse(line);
  } catch (const json::exception&) {
    // Not JSON: a malformed operation like any other.
  }
  std::lock_guard lock(mutex_);
  return scene_.applyOperation(session, op, log);
}

void RenderRequests::endDelta(const std::string& channel, json log) {
  std::lock_guard lock(mutex_);
  scene_.endDelivery(channel, std::move(log));
}

std::optional<std::string> ClientLines::take(const std::string& line) {
  // While a delta is open, every line counts as an operation whatever it holds. With "opLines": 3,
  // the first two lines return nothing and the third returns the reply.
  if (left_ > 0) {
    applied_ += renderer_.applyOperation(session_, line, log_) ? 1 : 0;
    if (--left_ > 0) return std::nullopt;
    return finishDelta();
  }
  json request;
  try {
    request = json::parse(line);
  } catch (const json::exception&) {
    return renderer_.reply(line);  // refused with the parser's reason
  }
  // Anything other than a delta object carrying "opLines" is handled as an ordinary one-line
  // request, including a delta with inline "ops". reply() parses the line again.
  if (!request.is_object() || request.value("type", json()) != "delta" || !request.contains("opLines")) {
    return renderer_.reply(line);
  }
  const json& count = request["opLines"];
  // Only a non-negative integer passes: -1 and 2.0 are refused, and nothing of the delta is
  // started.
  if (!count.is_number_unsigned()) {
    return error("delta: \"opLines\" must be a whole number from 0").dump();
  }
  // A missing or non-string session or channel becomes an empty string.
  auto text = [&](const char* key) {
    const json& v = request.contains(key) ? request[key] : json();
    return v.is_string() ? v.get<std::string>() : std::string();
  };
  session_ = text("session");
  channel_ = text("channel");
  left_ = count.get<std::uint64_t>();
  applied_ = 0;
  log_ = json::array();
  // With "opLines": 0 the delta ends at once with "applied": 0 and is still counted as a delivery.
  if (left_ > 0) return std::nullopt;
  return finishDelta();
}

std::string ClientLines::finishDelta() {
  // exchange hands the log to the renderer and leaves an empty array for the next delta.
  renderer_.endDelta(channel_, std::exchange(log_, json::array()));
  return ok({{"applied", applied_}}).dump();
}

// A failed scene or account write is not reported, while a failed picture prints its reason to
// stderr.
void RenderRequests::saveOnExit() {
  std::lock_guard lock(mutex_);
  if (!settings_.sceneFile.empty()) writeFileAtomically(settings_.sceneFile, sceneJson().dump(2));
  PictureFacts facts;
  std::string why;
  const bool drawn =
      !settings_.pictureFile.empty() && writePicture(settings_.pictureWidth, settings_.pictureHeight, facts, why);
  if (!settings_.pictureFile.empty() && !drawn) std::fprintf(stderr, "nimb-render: %s\n", why.c_str());
  // The account names the picture only when it was drawn.
  if (!settings_.accountFile.empty()) writeFileAtomically(settings_.accountFile, account(drawn ? settings_.pictureFile : ""));
}

// A short account of what the renderer received, for a person to read.
std::string RenderRequests::account(const std::string& picture) const {
  // Nodes with "source" count as block references and take their source's triangles. Nodes with
  // "flag" true or missing count as whole, and nodes with "flag" false count as prototypes, which
  // add no triangles. The keys read here all exist from RenderScene's constructor.
  const json& scene = scene_.data();
  int whole = 0, references = 0, prototypes = 0, triangles = 0;
  const json& nodes = scene["nodes"];
  auto trianglesOf = [](const json& node) {
    int n = 0;
    // Each mesh adds indexCount / 3 triangles: an indexCount of 36 gives 12, and a missing
    // indexCount gives 0.
    for (const auto& mesh : node.value("meshes", json::array())) n += mesh.value("indexCount", 0) / 3;
    return n;
  };
  for (const auto& [name, node] : nodes.items()) {
    if (node.contains("source")) {
      ++references;
      const std::string source = node.value("source", std::string());
      // A reference whose source node is absent adds no triangles.
      if (nodes.contains(source)) triangles += trianglesOf(nodes[source]);
    } else if (node.value("flag", true)) {
      ++whole;
      triangles += trianglesOf(node);
    } else {
      ++prototypes;
    }
  }
  // The camera counts as received when a camera operation arrived or entities of kind 0 exist.
  const bool camera = scene["entities"].contains("0") || !scene["camera"].is_null();
  std::string text = "nimb-render received:\n";
  text += "  nodes:     " + std::to_string(whole + references) + " shown (" + std::to_string(whole) + " whole, " +
          std::to_string(references) + " block references) and " + std::to_string(prototypes) +
          " block prototypes\n";
  text += "  triangles: " + std::to_string(triangles) + " shown\n";
  text += "  materials: " + std::to_string(scene["materials"].size()) + "\n";
  text += "  lights:    " + std::to_string(scene["lights"]["ids"].size()) + "\n";
  text += "  scenes:    " + std::to_string(scene["scenes"].size()) + "\n";
  text += "  camera:    " + std::string(camera ? "received" : "none") + "\n";
  text += "  deliveries: " + std::to_string(scene["deliveries"].get<int>()) + "\n";
  if (!picture.empty()) text += "  picture:   " + picture + "\n";
  return text;
}

// Draws beside the target and renames, so a viewer never shows half a picture.
bool RenderRequests::writePicture(int width, int height, PictureFacts& facts, std::string& why) {
  // The picture is drawn to the ".part" file first. If the rename fails, that file is removed and
  // the reason is set for the caller.
  const std::string temp = settings_.pictureFile + ".part";
  if (!writeScenePicture(scene_.data(), width, height, temp, facts, why)) return false;
  if (std::rename(temp.c_str(), settings_.pictureFile.c_str()) != 0) {
    std::remove(temp.c_str());
    why = "cannot write the picture " + settings_.pictureFile;
    return false;
  }
  return true;
}

json RenderRequests::sceneJson() const {
  // Works on a copy: the "renderer" block with the current settings goes into the output only,
  // never into scene_.
  json s = scene_.data();
  s["renderer"] = json{{"state", settings_.state}, {"version", settings_.version}, {"metadata", settings_.metadata}};
  return s;
}

}  // namespace nimbrender
