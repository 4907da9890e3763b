#include "renderRequests.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <fstream>

namespace nimbrender {

using nlohmann::json;

namespace {

json ok(json fields) {
  fields["ok"] = true;
  return fields;
}
json error(const std::string& message) { return json{{"ok", false}, {"error", message}}; }

}  // namespace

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
    if (!out.flush()) return false;
  }
  return std::rename(temp.c_str(), path.c_str()) == 0;
}

json RenderRequests::answer(const std::string& line) {
  try {
    return handle(json::parse(line));
  } catch (const std::exception& e) {
    return json{{"ok", false}, {"error", std::string("bad request: ") + e.what()}};
  }
}

std::string RenderRequests::reply(const std::string& line) {
  return answer(line).dump(-1, ' ', false, json::error_handler_t::replace);
}

json RenderRequests::handle(const json& request) {
  const std::string type = request.value("type", "");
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
    settings_ = std::move(next);
    return ok({});
  }
  if (type == "shutdown") {
    stop_ = true;
    return ok({});
  }
  return error("unknown request type '" + type + "'");
}

void RenderRequests::saveOnExit() {
  if (settings_.sceneFile.empty()) return;
  std::lock_guard lock(mutex_);
  writeFileAtomically(settings_.sceneFile, sceneJson().dump(2));
}

json RenderRequests::sceneJson() const {
  json s = scene_.data();
  s["renderer"] = json{{"state", settings_.state}, {"version", settings_.version}, {"metadata", settings_.metadata}};
  return s;
}

}  // namespace nimbrender
