#include "renderScene.h"

#include "renderRequests.h"

namespace nimbrender {

using nlohmann::json;

RenderScene::RenderScene() {
  scene_ = json{{"nodes", json::object()},
                {"materials", json::object()},
                {"entities", json::object()},
                {"camera", nullptr},
                {"lights", json{{"ids", json::array()}, {"pathElementNames", json::object()}}},
                {"lightsXml", nullptr},
                {"scenes", json::array()},
                {"scenesDocumentPath", nullptr},
                {"settings", json::object()},
                {"client", json::object()},
                {"deliveries", 0},
                {"deliveryLog", json::array()},
                {"ignoredOps", 0}};
}

void RenderScene::setClientInfo(const std::string& key, const json& value) { scene_["client"][key] = value; }

int RenderScene::apply(const std::string& session, const std::string& channel, const json& ops) {
  scene_["deliveries"] = scene_["deliveries"].get<int>() + 1;
  scene_["lastChannel"] = channel;
  int applied = 0;
  logDelivery(channel, ops);
  if (!ops.is_array()) return 0;
  for (const auto& op : ops) {
    // One malformed operation must not cost the rest of the batch.
    try {
      applyOne(session, op);
      ++applied;
    } catch (const json::exception&) {
      scene_["ignoredOps"] = scene_["ignoredOps"].get<int>() + 1;
    }
  }
  return applied;
}

void RenderScene::logDelivery(const std::string& channel, const json& ops) {
  // What each delivery held, briefly: enough to tell which nodes, materials and entities a send
  // touched, without keeping a second copy of the meshes.
  json summary = json::array();
  if (ops.is_array()) {
    for (const auto& op : ops) {
      if (!op.is_object()) continue;
      json brief{{"op", op.value("op", json())}};
      for (const char* key : {"name", "id", "kind", "source"}) {
        if (op.contains(key)) brief[key] = op[key];
      }
      summary.push_back(std::move(brief));
    }
  }
  json& log = scene_["deliveryLog"];
  log.push_back(json{{"channel", channel}, {"ops", std::move(summary)}});
  if (log.size() > kDeliveryLogLength) log.erase(log.begin());
}

void RenderScene::applyOne(const std::string& session, const json& op) {
  const std::string kind = op.at("op").get<std::string>();
  if (kind == "node") {
    json node = op;
    node.erase("op");
    node["session"] = session;
    scene_["nodes"][op.at("name").get<std::string>()] = std::move(node);
  } else if (kind == "duplicate") {
    const std::string source = op.at("source").get<std::string>();
    json node{{"source", source}, {"matrix", op.at("matrix")}, {"flag", op.at("flag")}, {"session", session}};
    // A duplicate shares its source's meshes; it stays valid when the source is replaced later.
    scene_["nodes"][op.at("name").get<std::string>()] = std::move(node);
  } else if (kind == "delete") {
    scene_["nodes"].erase(op.at("name").get<std::string>());
  } else if (kind == "resetMaterial") {
    scene_["materials"][op.at("id").get<std::string>()] = json{{"type", 0}, {"properties", json::object()}};
  } else if (kind == "addMaterial") {
    auto& m = scene_["materials"][op.at("id").get<std::string>()];
    if (!m.is_object()) m = json{{"type", 0}, {"properties", json::object()}};
  } else if (kind == "materialType") {
    scene_["materials"][op.at("id").get<std::string>()]["type"] = op.at("type");
  } else if (kind == "materialProperty") {
    scene_["materials"][op.at("id").get<std::string>()]["properties"][op.at("name").get<std::string>()] =
        json{{"type", op.at("type")}, {"value", op.at("value")}};
  } else if (kind == "entity") {
    // An entity arrives whole: what was sent last is what the renderer shows.
    const json& entityKind = op.at("kind");
    if (!fitsInt(entityKind)) throw json::type_error::create(302, "an entity kind must fit an int", &entityKind);
    scene_["entities"][std::to_string(entityKind.get<int>())][op.at("id").get<std::string>()] = op.at("properties");
  } else if (kind == "camera") {
    scene_["camera"] = json{{"camera", op.at("camera")}, {"fov", op.at("fov")}};
  } else if (kind == "clearLights") {
    scene_["lights"]["ids"] = json::array();
  } else if (kind == "clearPathElementNames") {
    scene_["lights"]["pathElementNames"] = json::object();
  } else if (kind == "pathElementName") {
    scene_["lights"]["pathElementNames"][op.at("key").get<std::string>()] = op.at("name");
  } else if (kind == "addLight") {
    scene_["lights"]["ids"].push_back(op.at("id"));
  } else if (kind == "lightsXml") {
    scene_["lightsXml"] = json{{"documentPath", op.at("documentPath")}, {"xml", op.at("xml")}};
  } else if (kind == "scenes") {
    // The named views arrive as one list that replaces the previous one.
    scene_["scenes"] = op.at("scenes");
    scene_["scenesDocumentPath"] = op.at("documentPath");
  } else if (kind == "setting") {
    scene_["settings"][op.at("name").get<std::string>()] = op.at("value");
  } else {
    throw json::other_error::create(0, "unknown operation " + kind, nullptr);
  }
}

}  // namespace nimbrender
