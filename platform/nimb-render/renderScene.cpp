/*
 * Keeps the scene that clients deliver as one JSON object whose top-level keys are all created in
 * the constructor, so readers can index them without checking. apply takes a delta whose
 * operations arrive inline, while ClientLines calls applyOperation once per line and endDelivery
 * at the end. Each operation is logged briefly and then applied by applyOne, which dispatches on
 * "op". applyOne throws a json exception for a missing or wrongly typed field or an unknown kind,
 * and applyOperation catches it and adds one to "ignoredOps". endDelivery counts the delivery and
 * keeps only the newest kDeliveryLogLength logs.
 */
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

// A non-array "ops" applies nothing but still ends a delivery.
int RenderScene::apply(const std::string& session, const std::string& channel, const json& ops) {
  int applied = 0;
  json log = json::array();
  if (ops.is_array()) {
    for (const auto& op : ops) applied += applyOperation(session, op, log) ? 1 : 0;
  }
  endDelivery(channel, std::move(log));
  return applied;
}

bool RenderScene::applyOperation(const std::string& session, const json& op, json& log) {
  // The brief is logged before the operation is applied, so failed operations appear in the log
  // too. A non-object operation is not logged but is counted as ignored.
  if (op.is_object()) log.push_back(brief(op));
  // One malformed operation must not cost the rest of the batch.
  try {
    applyOne(session, op);
    return true;
  } catch (const json::exception&) {
    scene_["ignoredOps"] = scene_["ignoredOps"].get<int>() + 1;
    return false;
  }
}

// What an operation was, briefly: enough to tell which nodes, materials and entities a send
// touched, without keeping a second copy of the meshes.
json RenderScene::brief(const json& op) {
  // Keeps only the kind and the identifying keys, so mesh data is never copied into the log.
  json b{{"op", op.value("op", json())}};
  for (const char* key : {"name", "id", "kind", "source"}) {
    if (op.contains(key)) b[key] = op[key];
  }
  return b;
}

void RenderScene::endDelivery(const std::string& channel, json log) {
  scene_["deliveries"] = scene_["deliveries"].get<int>() + 1;
  scene_["lastChannel"] = channel;
  json& deliveries = scene_["deliveryLog"];
  deliveries.push_back(json{{"channel", channel}, {"ops", std::move(log)}});
  // The oldest entry is dropped once the log grows past its limit, so the log holds at most
  // kDeliveryLogLength entries.
  if (deliveries.size() > kDeliveryLogLength) deliveries.erase(deliveries.begin());
}

void RenderScene::applyOne(const std::string& session, const json& op) {
  // at() throws when "op" is missing, and get<std::string>() throws when it is not a string. Both
  // are caught as json exceptions by applyOperation.
  const std::string kind = op.at("op").get<std::string>();
  if (kind == "node") {
    // The node is stored whole except for "op", tagged with its session, and replaces any earlier
    // node of the same name.
    json node = op;
    node.erase("op");
    node["session"] = session;
    scene_["nodes"][op.at("name").get<std::string>()] = std::move(node);
  } else if (kind == "duplicate") {
    const std::string source = op.at("source").get<std::string>();
    // "matrix" and "flag" are required; a missing one throws and the duplicate is ignored.
    json node{{"source", source}, {"matrix", op.at("matrix")}, {"flag", op.at("flag")}, {"session", session}};
    // A duplicate shares its source's meshes; it stays valid when the source is replaced later.
    scene_["nodes"][op.at("name").get<std::string>()] = std::move(node);
  } else if (kind == "delete") {
    // Deleting an absent name changes nothing. Duplicates that name the deleted node as their
    // source stay, and count no triangles afterwards.
    scene_["nodes"].erase(op.at("name").get<std::string>());
  } else if (kind == "resetMaterial") {
    // "resetMaterial" always replaces the material, while "addMaterial" below keeps one that
    // already exists.
    scene_["materials"][op.at("id").get<std::string>()] = json{{"type", 0}, {"properties", json::object()}};
  } else if (kind == "addMaterial") {
    auto& m = scene_["materials"][op.at("id").get<std::string>()];
    if (!m.is_object()) m = json{{"type", 0}, {"properties", json::object()}};
  } else if (kind == "materialType") {
    // On an unknown id, operator[] creates an entry that holds only "type".
    scene_["materials"][op.at("id").get<std::string>()]["type"] = op.at("type");
  } else if (kind == "materialProperty") {
    scene_["materials"][op.at("id").get<std::string>()]["properties"][op.at("name").get<std::string>()] =
        json{{"type", op.at("type")}, {"value", op.at("value")}};
  } else if (kind == "entity") {
    // An entity arrives whole: what was sent last is what the renderer shows.
    const json& entityKind = op.at("kind");
    // The kind becomes the entity group's key: kind 0 goes under entities["0"].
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
    // Ids are appended as sent, so a repeated id appears twice until "clearLights".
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
    // Thrown as a json exception so applyOperation counts it as ignored, like a malformed field.
    throw json::other_error::create(0, "unknown operation " + kind, nullptr);
  }
}

}  // namespace nimbrender
